#include "host/client_budget.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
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

class RecordingHolder final : public ClientBudget::Holder
{
public:
    RecordingHolder(std::vector<std::string>* told, std::string name)
        : told_(told), name_(std::move(name))
    {
    }

    void onBudgetWanted() final { told_->push_back(name_); }

private:
    std::vector<std::string>* told_;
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

    // The holders hear of a waiter the moment it comes, when it makes them wanted.
    std::vector<std::string> told;
    RecordingHolder ann_holder(&told, "ann"), bob_holder(&told, "bob");
    budget.addHolder(&ann_holder, "ann");
    budget.addHolder(&bob_holder, "bob");

    EXPECT_TRUE(budget.take(&a1, "ann", 50));
    EXPECT_TRUE(budget.take(&b1, "bob", 45));
    // Ann's own waiter does not make her holders wanted.
    EXPECT_FALSE(budget.take(&a2, "ann", 20));
    EXPECT_FALSE(budget.isWantedBeyond("ann"));
    EXPECT_TRUE(told.empty());
    // Bob waits for the whole budget's room, not for his share's.
    EXPECT_FALSE(budget.take(&b2, "bob", 10));
    EXPECT_TRUE(budget.isWantedBeyond("ann"));
    EXPECT_FALSE(budget.isWantedBeyond("bob"));
    EXPECT_EQ(told, (std::vector<std::string>{ "ann" }));
    // Beyond his share, bob's waiter gains nothing from ann's bytes.
    told.clear();
    EXPECT_FALSE(budget.take(&b2, "bob", 20));
    EXPECT_FALSE(budget.isWantedBeyond("ann"));
    EXPECT_TRUE(told.empty());
    // A holder removed hears nothing more.
    budget.removeHolder(&ann_holder);
    EXPECT_FALSE(budget.take(&b2, "bob", 10));
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(budget.take(&b2, "bob", 20));
    // With ann's bytes back her waiter goes in; bob's waits on his share alone.
    budget.give("ann", 50);
    EXPECT_EQ(granted, (std::vector<std::string>{ "a2" }));
    EXPECT_FALSE(budget.isWantedBeyond("ann"));
}

// The accounts take turns: a waiter of an account granted fewer messages since the budget was
// last idle goes first; accounts granted as many go in the order they came. Each case runs its
// steps on a budget of 10 with a share of 10 (an account gives back all it holds), and lists
// every grant in order, at once or later.
TEST(ClientBudgetTest, AccountsGrantedFewerGoFirst)
{
    // TAKE_BEHIND: a client found to take nothing asks.
    enum class Op { TAKE, TAKE_READ, TAKE_BEHIND, GIVE, CANCEL };
    struct Step
    {
        Op op;
        const char* waiter;
        const char* account;
        size_t bytes;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> granted;
    };

    const std::vector<Case> cases = {
        { "a fresh account passes the second message of one granted before",
          { { Op::TAKE, "a1", "ann", 10 }, { Op::TAKE, "a2", "ann", 10 },
            { Op::TAKE, "b1", "bob", 10 }, { Op::GIVE, "", "ann", 0 },
            { Op::GIVE, "", "bob", 0 } },
          { "a1", "b1", "a2" } },
        { "accounts granted as many go in the order they came",
          { { Op::TAKE, "a1", "ann", 10 }, { Op::TAKE, "b1", "bob", 10 },
            { Op::TAKE, "c1", "carol", 10 }, { Op::GIVE, "", "ann", 0 },
            { Op::GIVE, "", "bob", 0 } },
          { "a1", "b1", "c1" } },
        { "a granted account's other waiters go behind those that came after them",
          { { Op::TAKE, "a1", "ann", 10 }, { Op::TAKE, "b1", "bob", 10 },
            { Op::TAKE, "b2", "bob", 10 }, { Op::TAKE, "c1", "carol", 10 },
            { Op::GIVE, "", "ann", 0 }, { Op::GIVE, "", "bob", 0 },
            { Op::GIVE, "", "carol", 0 } },
          { "a1", "b1", "c1", "b2" } },
        { "turns are forgotten once nothing is held and nobody waits",
          { { Op::TAKE, "a1", "ann", 10 }, { Op::GIVE, "", "ann", 0 },
            { Op::TAKE, "c1", "carol", 10 }, { Op::TAKE, "a2", "ann", 10 },
            { Op::TAKE, "b1", "bob", 10 }, { Op::GIVE, "", "carol", 0 },
            { Op::GIVE, "", "ann", 0 } },
          { "a1", "c1", "a2", "b1" } },
        { "a waiter for the whole budget holds back only those after it in turn",
          { { Op::TAKE, "a1", "ann", 6 }, { Op::TAKE, "a2", "ann", 6 },
            { Op::TAKE, "b1", "bob", 2 }, { Op::TAKE, "b2", "bob", 2 },
            { Op::GIVE, "", "ann", 0 } },
          { "a1", "b1", "a2", "b2" } },
        { "a waiter that leaves the line is not granted",
          { { Op::TAKE, "a1", "ann", 10 }, { Op::TAKE, "b1", "bob", 10 },
            { Op::TAKE, "a2", "ann", 10 }, { Op::CANCEL, "b1", "", 0 },
            { Op::TAKE, "c1", "carol", 10 }, { Op::GIVE, "", "ann", 0 },
            { Op::GIVE, "", "carol", 0 } },
          { "a1", "c1", "a2" } },
        { "a client found to take nothing goes behind accounts granted more",
          { { Op::TAKE, "a1", "ann", 10 }, { Op::TAKE, "a2", "ann", 10 },
            { Op::TAKE_BEHIND, "s1", "sam", 10 }, { Op::GIVE, "", "ann", 0 },
            { Op::GIVE, "", "ann", 0 } },
          { "a1", "a2", "s1" } },
        { "a client found to take nothing goes behind those that came after it",
          { { Op::TAKE, "a1", "ann", 10 }, { Op::TAKE_BEHIND, "s1", "sam", 10 },
            { Op::TAKE_BEHIND, "t1", "tom", 10 }, { Op::TAKE, "b1", "bob", 10 },
            { Op::GIVE, "", "ann", 0 }, { Op::GIVE, "", "bob", 0 },
            { Op::GIVE, "", "sam", 0 } },
          { "a1", "b1", "s1", "t1" } },
        { "a client that asks again in turn, moving again, goes before accounts granted more",
          { { Op::TAKE, "a1", "ann", 10 }, { Op::TAKE, "a2", "ann", 10 },
            { Op::TAKE_BEHIND, "s1", "sam", 10 }, { Op::TAKE, "s1", "sam", 10 },
            { Op::GIVE, "", "ann", 0 }, { Op::GIVE, "", "sam", 0 } },
          { "a1", "s1", "a2" } },
        { "a waiter found to take nothing goes behind those that came after it",
          { { Op::TAKE, "a1", "ann", 10 }, { Op::TAKE, "b1", "bob", 10 },
            { Op::TAKE, "c1", "carol", 10 }, { Op::TAKE_BEHIND, "b1", "bob", 10 },
            { Op::GIVE, "", "ann", 0 }, { Op::GIVE, "", "carol", 0 } },
          { "a1", "c1", "b1" } },
        { "a client that has shown it reads goes before accounts granted fewer that came first",
          { { Op::TAKE, "a1", "ann", 10 }, { Op::TAKE, "b1", "bob", 10 },
            { Op::TAKE, "c1", "carol", 10 }, { Op::TAKE_READ, "a2", "ann", 10 },
            { Op::TAKE_BEHIND, "s1", "sam", 10 }, { Op::GIVE, "", "ann", 0 },
            { Op::GIVE, "", "ann", 0 }, { Op::GIVE, "", "bob", 0 },
            { Op::GIVE, "", "carol", 0 } },
          { "a1", "a2", "b1", "c1", "s1" } },
        { "a client found to take nothing takes at once what nobody waits for",
          { { Op::TAKE_BEHIND, "s1", "sam", 10 }, { Op::TAKE, "a1", "ann", 10 },
            { Op::GIVE, "", "sam", 0 } },
          { "s1", "a1" } },
    };

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ClientBudget budget(10, 10);
        std::vector<std::string> granted;
        std::map<std::string, std::unique_ptr<RecordingWaiter>> waiters;
        for (const Step& step : test.steps)
        {
            std::unique_ptr<RecordingWaiter>& waiter = waiters[step.waiter];
            if (!waiter)
                waiter = std::make_unique<RecordingWaiter>(&granted, step.waiter);
            switch (step.op)
            {
                case Op::TAKE:
                case Op::TAKE_READ:
                case Op::TAKE_BEHIND:
                    if (budget.take(waiter.get(), step.account, step.bytes,
                                    step.op == Op::TAKE        ? ClientBudget::Line::IN_TURN
                                    : step.op == Op::TAKE_READ ? ClientBudget::Line::READ
                                                               : ClientBudget::Line::BEHIND))
                    {
                        granted.push_back(step.waiter);
                    }
                    break;
                case Op::GIVE:
                    // All the account holds: what it holds differs where the order does.
                    budget.give(step.account, budget.usedBy(step.account));
                    break;
                case Op::CANCEL:
                    budget.cancel(waiter.get());
                    break;
            }
        }
        EXPECT_EQ(granted, test.granted);
        EXPECT_EQ(budget.waiting(), 0u);
    }
}

} // namespace host
