#include "host/client_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {

namespace {

class RecordingWaiter final : public ClientBudget::Waiter
{
public:
    RecordingWaiter(std::vector<std::string>* granted, std::string name)
        : granted_(granted), name_(std::move(name))
    {
    }

    void onBudgetGranted() final { granted_->push_back(name_); }

private:
    std::vector<std::string>* granted_;
    std::string name_;
};

} // namespace

// Waiters are served in line; one that waits for the whole budget holds back those behind it,
// while one that waits only for its account's share lets another account's request pass.
TEST(ClientBudgetTest, GrantsInLineWithinTheWholeAndEachAccountsShare)
{
    ClientBudget budget(100, 60);
    std::vector<std::string> granted;
    RecordingWaiter a1(&granted, "a1"), a2(&granted, "a2"), b1(&granted, "b1"),
        b2(&granted, "b2"), c1(&granted, "c1");

    EXPECT_TRUE(budget.take(&a1, "ann", 50));
    // Beyond ann's share, though the whole has room: bob passes.
    EXPECT_FALSE(budget.take(&a2, "ann", 20));
    EXPECT_TRUE(budget.take(&b1, "bob", 40));
    EXPECT_EQ(budget.used(), 90u);
    // Beyond the whole: carol waits, and a small request of bob's waits behind her.
    EXPECT_FALSE(budget.take(&c1, "carol", 30));
    EXPECT_FALSE(budget.take(&b2, "bob", 5));
    EXPECT_EQ(budget.waiting(), 3u);

    // Bob's bytes back: carol first, then bob's small one; ann's still waits for her share.
    budget.give("bob", 40);
    EXPECT_EQ(granted, (std::vector<std::string>{ "c1", "b2" }));
    EXPECT_EQ(budget.used(), 85u);

    // Asking again while waiting changes the bytes and keeps the place.
    EXPECT_FALSE(budget.take(&a2, "ann", 15));
    budget.give("ann", 50);
    EXPECT_EQ(granted, (std::vector<std::string>{ "c1", "b2", "a2" }));
    EXPECT_EQ(budget.usedBy("ann"), 15u);
    EXPECT_EQ(budget.used(), 50u);
    EXPECT_EQ(budget.waiting(), 0u);

    // A message larger than a limit goes when nothing else is held under it.
    budget.give("ann", 15);
    budget.give("carol", 30);
    budget.give("bob", 5);
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_TRUE(budget.take(&a1, "ann", 150));
    EXPECT_FALSE(budget.take(&b1, "bob", 1));

    // A waiter that leaves the line is not granted, and lets those behind it on.
    EXPECT_FALSE(budget.take(&c1, "carol", 1));
    budget.cancel(&b1);
    budget.give("ann", 150);
    EXPECT_EQ(granted.back(), "c1");
    EXPECT_EQ(budget.usedBy("bob"), 0u);
    EXPECT_EQ(budget.used(), 1u);
}

// What a holder's account is wanted for: only a waiter of another account that its own share
// would let in.
TEST(ClientBudgetTest, WantedBeyondAnAccountOnlyByAnotherAccountsRoomyShare)
{
    ClientBudget budget(100, 60);
    std::vector<std::string> granted;
    RecordingWaiter a1(&granted, "a1"), a2(&granted, "a2"), b1(&granted, "b1"),
        b2(&granted, "b2");

    EXPECT_TRUE(budget.take(&a1, "ann", 50));
    EXPECT_TRUE(budget.take(&b1, "bob", 45));
    // Ann's own waiter does not make her holders wanted.
    EXPECT_FALSE(budget.take(&a2, "ann", 20));
    EXPECT_FALSE(budget.isWantedBeyond("ann"));
    // Bob waits for the whole budget's room, not for his share's.
    EXPECT_FALSE(budget.take(&b2, "bob", 10));
    EXPECT_TRUE(budget.isWantedBeyond("ann"));
    EXPECT_FALSE(budget.isWantedBeyond("bob"));
    // Beyond his share, bob's waiter gains nothing from ann's bytes.
    EXPECT_FALSE(budget.take(&b2, "bob", 20));
    EXPECT_FALSE(budget.isWantedBeyond("ann"));
    // With ann's bytes back her waiter goes in; bob's waits on his share alone.
    budget.give("ann", 50);
    EXPECT_EQ(granted, (std::vector<std::string>{ "a2" }));
    EXPECT_FALSE(budget.isWantedBeyond("ann"));
}

} // namespace host
