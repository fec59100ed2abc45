#include "base/location.h"

#include "base/memory/local_memory.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace base {

namespace {

TEST(LocationTest, ToString)
{
    struct Case
    {
        const char* function;
        const char* file;
        int line;
        const char* expected;
    } cases[] = {
        {"start", "/src/base/net/channel.cc", 12, "start@channel.cc:12"},
        {"start", "C:\\src\\base\\channel.cc", 7, "start@channel.cc:7"},
        {"run", "channel.cc", 0, "run@channel.cc:0"},
        {"run", "net/", -1, "run@:-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Location(c.function, c.file, c.line, nullptr).toString(), c.expected);

    int object;
    char expected[64];
    std::snprintf(expected, sizeof(expected), "pc:%p", static_cast<const void*>(&object));
    EXPECT_EQ(Location(nullptr, "file.cc", 1, &object).toString(), expected);
    EXPECT_EQ(Location("f", nullptr, 1, &object).toString(), expected);

    Location here = FROM_HERE;
    EXPECT_STREQ(here.functionName(), "TestBody");
    EXPECT_NE(here.programCounter(), nullptr);
}

TEST(LocalSharedPtrTest, StrongWeakAndSelfReferences)
{
    struct Node : enable_local_shared_from_this<Node>
    {
        explicit Node(int* destroyed) : destroyed(destroyed) {}
        ~Node() { ++*destroyed; }
        int* destroyed;
    };

    int destroyed = 0;
    local_weak_ptr<Node> weak;
    {
        local_shared_ptr<Node> node = make_local_shared<Node>(&destroyed);
        weak = node;
        local_shared_ptr<Node> self = node->local_shared_from_this();
        EXPECT_EQ(self, node);
        EXPECT_EQ(node.use_count(), 2);
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock());
    EXPECT_THROW(local_shared_ptr<Node>{weak}, bad_local_weak_ptr);
    EXPECT_STREQ(bad_local_weak_ptr().what(), "base::bad_local_weak_ptr");

    // Not owned by a shared pointer: no self reference to hand out.
    Node unowned(&destroyed);
    EXPECT_THROW(unowned.local_shared_from_this(), bad_local_weak_ptr);

    local_shared_ptr<Node> separate(new Node(&destroyed));
    EXPECT_EQ(separate->local_shared_from_this(), separate);
    separate.reset();
    EXPECT_EQ(destroyed, 2);
}

} // namespace

} // namespace base
