#pragma once

#include <QString>

namespace platform {

// A lock on a file that one process at a time holds, for work that must not
// run twice at once (a rebuild run per installation). The file names the
// holder's process id, so a refused process can say who holds it. The lock
// is the open file's own (not the process's), so it ends with the object or
// the process, however that ends.
class ProcessLock {
public:
    ProcessLock() = default;
    ~ProcessLock();
    ProcessLock(const ProcessLock &) = delete;
    ProcessLock &operator=(const ProcessLock &) = delete;

    enum class Outcome { Taken, HeldElsewhere, Failed };
    // Takes the lock on `path`, creating the file. HeldElsewhere: holder()
    // names the process; Failed: error() is the errno reason.
    Outcome tryLock(const QString &path);
    void release();
    bool held() const { return fd_ >= 0; }
    long holder() const { return holder_; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    long holder_ = 0;
    int error_ = 0;
};

} // namespace platform
