/*
 * Checks the backlog's arithmetic with small limits, 100 bytes in all and 10 stalled, so that each
 * step can be followed by hand. Holders record their names in a shared vector when dropped, which
 * shows both who went and in what order.
 */
#include "host/frame_backlog.h"

#include <gtest/gtest.h>

#include <vector>

namespace host {

namespace {

class Holder final : public FrameBacklog::StalledHolder
{
public:
    Holder(char name, std::vector<char>* dropped) : name_(name), dropped_(dropped) {}
    void onStalledDropped() final { dropped_->push_back(name_); }

private:
    const char name_;
    std::vector<char>* dropped_;
};

} // namespace

TEST(FrameBacklogTest, LinksHoldingAFrameWaitOnceTheFramesReachTheCapacity)
{
    FrameBacklog backlog(100, 10);
    backlog.add(99);
    // 99 is below 100, so there is room; at exactly 100 there is none.
    EXPECT_TRUE(backlog.hasRoom());
    backlog.add(1);
    EXPECT_FALSE(backlog.hasRoom());
    backlog.remove(1);
    EXPECT_TRUE(backlog.hasRoom());
    EXPECT_EQ(backlog.bytes(), 99u);
}

TEST(FrameBacklogTest, StalledHoldersGoLongestStalledFirstUntilTheRestFit)
{
    FrameBacklog backlog(100, 10);
    std::vector<char> dropped;
    Holder a('a', &dropped);
    Holder b('b', &dropped);
    Holder c('c', &dropped);

    backlog.addStalled(&a, 4);
    backlog.addStalled(&b, 4);
    EXPECT_TRUE(dropped.empty());
    // 4 + 4 + 5 is 13, over 10; without the oldest 4 the sum is 9 and the dropping stops.
    backlog.addStalled(&c, 5);
    EXPECT_EQ(dropped, std::vector<char>({ 'a' }));
    EXPECT_EQ(backlog.stalledBytes(), 9u);

    // Written in full, a holder is no longer stalled.
    backlog.stalledWritten(&b, 3);
    // One of its 4 bytes is left, so it still counts.
    EXPECT_EQ(backlog.stalledHolders(), 2u);
    backlog.stalledWritten(&b, 1);
    EXPECT_EQ(backlog.stalledHolders(), 1u);
    EXPECT_EQ(backlog.stalledBytes(), 5u);

    // The one stalled last stays, however much it holds; nothing is stalled without bytes.
    backlog.addStalled(&a, 20);
    // 5 + 20 is 25: the older 5 goes, and 20 stays although it is over 10.
    EXPECT_EQ(dropped, std::vector<char>({ 'a', 'c' }));
    EXPECT_EQ(backlog.stalledHolders(), 1u);
    EXPECT_EQ(backlog.stalledBytes(), 20u);
    backlog.addStalled(&b, 0);
    EXPECT_EQ(backlog.stalledHolders(), 1u);
    backlog.removeStalled(&a);
    EXPECT_EQ(backlog.stalledHolders(), 0u);
    EXPECT_EQ(backlog.stalledBytes(), 0u);
}

} // namespace host
