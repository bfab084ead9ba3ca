/*
 * Keeps a run's tables in the order they were added; pointers from Item stay valid until Clear or
 * the list's end.
 */
#include "dbmend/core/jobs.h"

namespace dbmend {

TJobList::~TJobList()
{
    Clear();
}

void TJobList::Add(const QString &tableName, const QString &folder)
{
    jobs_.push_back(std::make_unique<TJob>(TJob {tableName, folder}));
}

void TJobList::Clear()
{
    while (!jobs_.empty())
        jobs_.pop_back();
}

const TJob *TJobList::Item(int index) const
{
    // This test must come first, because index 0 needs an element.
    if (jobs_.empty())
        return nullptr;
    if (index < 0 || index >= Count())
        index = 0;
    return jobs_[static_cast<size_t>(index)].get();
}

} // namespace dbmend
