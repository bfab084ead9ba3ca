/*
 * Checks the job list's order and its answers to wrong indexes, and the run state's starting
 * values.
 */
#include "dbmend/core/jobs.h"
#include "dbmend/core/runstate.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

using namespace dbmend;

TEST(JobList, KeepsOrderAndAnswersOutOfRangeWithTheFirstJob)
{
    TJobList jobs;
    EXPECT_EQ(jobs.Item(0), nullptr);
    jobs.Add("KUNDEN.ADT", "/daten/a/");
    jobs.Add("ARTIKEL.ADT", "/daten/a/");
    ASSERT_EQ(jobs.Count(), 2);
    EXPECT_EQ(jobs.Item(1)->TableName, "ARTIKEL.ADT");
    // An empty list yields null, but a filled one falls back to job 0, below and above the range
    // alike.
    for (int outside : {-1, 2, 1000})
        EXPECT_EQ(jobs.Item(outside)->TableName, "KUNDEN.ADT") << outside;
    jobs.Clear();
    EXPECT_EQ(jobs.Count(), 0);
}

TEST(RunState, StartsWithoutExpertModeAndWithAnUnknownStamp)
{
    EXPECT_TRUE(ExpertPath().isEmpty());
    EXPECT_EQ(RunStamp(), "Unbekannt");
}
