// The rollback journal: push, insert below the top, and the unwind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "journal.h"
#include "machine_fixture.h"

namespace {

std::vector<char> gRan;
int gFailing;

template <char Name>
int Action() {
    gRan.push_back(Name);
    return Name != gFailing;
}

class JournalTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        gRan.clear();
        gFailing = 0;
        CaptureConsole();
    }
};

TEST_F(JournalTest, UnwindRunsFromTheTopAndReportsSuccess) {
    PushRollback(Action<\'a\'>, "a");
    PushRollback(Action<\'b\'>, "b");
    PushRollback(Action<\'c\'>, "c");
    InsertRollbackBelowTop(Action<\'i\'>, "i");

    ExecuteRollbacks();

    EXPECT_EQ(std::string(gRan.begin(), gRan.end()), "ciba");
    EXPECT_EQ(numRollBacks, 0);
    EXPECT_EQ(Console(), "Attempting to roll back changes...\r\nRollback succeeded.\r\n");
}

TEST_F(JournalTest, FailingActionEndsTheUnwindAndLeavesTheOnesBelow) {
    PushRollback(Action<\'a\'>, "a");
    PushRollback(Action<\'b\'>, "b");
    PushRollback(Action<\'c\'>, "c");
    PushRollback(Action<\'d\'>, "d");
    gFailing = 'c';

    ExecuteRollbacks();

    EXPECT_EQ(std::string(gRan.begin(), gRan.end()), "dc");
    EXPECT_EQ(numRollBacks, 2);
    EXPECT_EQ(Console(), "Attempting to roll back changes...\r\nRollback failed.\r\n");
}

TEST_F(JournalTest, EmptyJournalPrintsNothing) {
    ExecuteRollbacks();
    EXPECT_TRUE(gRan.empty());
    EXPECT_EQ(Console(), "");
}

TEST_F(JournalTest, NeverWritesPastTheLastSlotOrBelowTheFirst) {
    EXPECT_EQ(InsertRollbackBelowTop(Action<\'x\'>, "x"), 0) << "nothing to go below";
    EXPECT_EQ(numRollBacks, 0);

    for (int i = 0; i < ROLLBACK_CAPACITY; ++i) ASSERT_EQ(PushRollback(Action<\'a\'>, "a"), 1);
    EXPECT_EQ(PushRollback(Action<\'z\'>, "z"), 0);
    EXPECT_EQ(InsertRollbackBelowTop(Action<\'z\'>, "z"), 0);
    EXPECT_EQ(numRollBacks, ROLLBACK_CAPACITY);
    EXPECT_EQ(Rollback[ROLLBACK_CAPACITY - 1], &Action<'a'>);

    ExecuteRollbacks();
    EXPECT_EQ(gRan.size(), static_cast<size_t>(ROLLBACK_CAPACITY));
    EXPECT_EQ(std::count(gRan.begin(), gRan.end(), 'z'), 0);
}

}  // namespace
