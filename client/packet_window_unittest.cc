#include "client/packet_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace client {

namespace {

constexpr int64_t kPacketSize = 64 * 1024;
// The most the kernel lets a sender's socket buffer grow to (the third value of
// net.ipv4.tcp_wmem on Debian 12), and what the host's service holds for a client beyond it.
constexpr double kSenderSocketBuffer = 4 * 1024 * 1024;
constexpr double kServiceBound = 512 * 1024;

} // namespace

// A link of a given round trip that answers at a given rate, whatever made it that slow (a busy
// computer, a worker waiting for the processor): the window keeps the link's bytes in flight and
// a full socket buffer of the sender with the service's bound behind it, so that a slow moment
// does not shrink the copy further. It never goes beyond its bound.
TEST(PacketWindowTest, CoversTheLinkAndAFullSenderBufferAtAnyRate)
{
    const struct
    {
        std::chrono::milliseconds round_trip;
        double rate; // Bytes per second.
    } cases[] = {
        { std::chrono::milliseconds(20), 30e6 },
        { std::chrono::milliseconds(20), 100e6 },
        { std::chrono::milliseconds(100), 26e6 },
        { std::chrono::milliseconds(1), 400e6 },
    };

    for (const auto& test_case : cases)
    {
        SCOPED_TRACE(testing::Message() << test_case.round_trip.count() << " ms, "
                                        << test_case.rate / 1e6 << " MB/s");
        PacketWindow window(kPacketSize);
        // Each packet is answered one round trip after it left; answers come at the rate.
        const auto spacing = std::chrono::duration_cast<PacketWindow::Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(kPacketSize) / test_case.rate));
        PacketWindow::Clock::time_point answered = PacketWindow::Clock::time_point() +
            std::chrono::seconds(1);
        for (int i = 0; i < 2000; ++i)
        {
            window.onAnswered(answered - test_case.round_trip, answered);
            answered += spacing;
        }

        const double in_flight = test_case.rate *
            std::chrono::duration<double>(test_case.round_trip).count();
        const double bytes = static_cast<double>(window.packets()) * kPacketSize;
        EXPECT_GE(bytes, in_flight + kSenderSocketBuffer + kServiceBound);
        EXPECT_LE(window.packets(), PacketWindow::maxPackets(kPacketSize));
    }
}

} // namespace client
