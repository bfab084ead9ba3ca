#pragma once

#include "common/core/errors.h"
#include "settings/bytebuffer.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace settings {

// A file that could not be opened or created within the retry period.
class EFCreateError : public common::OrtivoError {
public:
    using OrtivoError::OrtivoError;
};

enum class StreamMode {
    // Writes a new file beside the old one; Commit() puts it in the old one's place.
    Create,
    // Reads the existing file while other processes may not write it.
    OpenRead,
};

// A file stream that keeps retrying while another process holds the file.
// Locks are advisory (flock): readers share, a writer is exclusive.
class TFileStreamEx {
public:
    static constexpr std::chrono::milliseconds kRetryPeriod {10000};

    TFileStreamEx(const QString &fileName, StreamMode mode,
                  std::chrono::milliseconds retryPeriod = kRetryPeriod);
    ~TFileStreamEx();
    TFileStreamEx(const TFileStreamEx &) = delete;
    TFileStreamEx &operator=(const TFileStreamEx &) = delete;

    const QString &FileName() const { return fileName_; }

    // Both report a failed system call as 0 bytes.
    std::size_t Read(void *buffer, std::size_t count);
    std::size_t Write(const void *buffer, std::size_t count);

    // Everything from the current position to the end.
    ByteBuffer ReadToEnd();

    // Moves to the new end and ends the file there.
    void SetSize(std::int64_t size);

    // Create mode: flushes the new file to disk and renames it over the old one.
    // Without a commit the new file is removed and the old one stays as it was.
    // When the folder may not be written but the file may, the file itself is
    // overwritten and the commit cuts it to the written length.
    void Commit();

private:
    bool TryOpen();
    bool TryLockTarget();
    bool TryCreateTemporary();
    bool TryOpenInPlace();
    void CommitInPlace();
    void CloseAll();

    QString fileName_;
    QByteArray target_;     // native path of the file itself (symbolic links resolved)
    QByteArray temporary_;  // Create mode: native path of the new file
    StreamMode mode_;
    int fd_ = -1;           // the descriptor read or written
    int lockFd_ = -1;       // Create mode: the old file, locked while the new one is written
    bool inPlace_ = false;  // Create mode: writing into the old file itself
};

} // namespace settings
