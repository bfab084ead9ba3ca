#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace dbmend {

// One table of a rebuild run.
struct TJob {
    QString TableName; // as the folder listing gives it, e.g. "KUNDEN.ADT"
    QString Folder;    // the database folder, with trailing separator
};

// The ordered tables of a run. The list owns its jobs and frees them from the
// last to the first.
class TJobList {
public:
    TJobList() = default;
    TJobList(const TJobList &) = delete;
    TJobList &operator=(const TJobList &) = delete;
    ~TJobList();

    void Add(const QString &tableName, const QString &folder);
    void Clear();
    int Count() const { return static_cast<int>(jobs_.size()); }
    // An index outside 0..Count()-1 yields the first job (none when empty).
    const TJob *Item(int index) const;

private:
    std::vector<std::unique_ptr<TJob>> jobs_;
};

} // namespace dbmend
