#ifndef CLIENT_PACKET_WINDOW_H
#define CLIENT_PACKET_WINDOW_H

#include <array>
#include <chrono>
#include <cstdint>

namespace client {

// How many packets of a file copy to keep in flight: twice the link's bandwidth-delay product as
// the replies of the other computer show it (the shortest round trip of a packet, times the most
// bytes answered per second lately) on top of a fixed base that covers the hops of the host
// itself, up to a bound. Twice, so that a link that could carry more shows it in the next round
// trip: on a long link the window doubles each round trip until the link, or the bound, is full.
class PacketWindow
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int64_t kBaseBytes = 2 * 1024 * 1024;
    static constexpr int64_t kMaxBytes = 16 * 1024 * 1024;

    explicit PacketWindow(int64_t packet_size);

    // A packet (or packet request) sent at |sent| to the other computer was answered at |now|.
    void onAnswered(Clock::time_point sent, Clock::time_point now);

    int packets() const { return packets_; }
    static constexpr int minPackets(int64_t packet_size)
    {
        return static_cast<int>(packet_size >= kBaseBytes ? 1 : kBaseBytes / packet_size);
    }
    static constexpr int maxPackets(int64_t packet_size)
    {
        return static_cast<int>(packet_size >= kMaxBytes ? 1 : kMaxBytes / packet_size);
    }

private:
    // Rates of the last few intervals of a round trip each; their largest counts, so that a
    // pause between files or a slow disk for a moment does not shrink the window.
    static constexpr size_t kRateSamples = 4;

    const int64_t packet_size_;
    int packets_;
    Clock::duration min_round_trip_ = Clock::duration::max();
    Clock::time_point interval_start_;
    int64_t interval_bytes_ = 0;
    std::array<double, kRateSamples> rates_ = {};
    size_t next_rate_ = 0;
};

} // namespace client

#endif // CLIENT_PACKET_WINDOW_H
