#ifndef CLIENT_PACKET_WINDOW_H
#define CLIENT_PACKET_WINDOW_H

#include <array>
#include <chrono>
#include <cstdint>

namespace client {

// How many packets of a file copy to keep in flight: twice the link's bandwidth-delay product as
// the replies of the other computer show it (the shortest round trip of a packet, times the most
// bytes answered per second lately) on top of a fixed base that covers what waits on the way
// without being on the link, up to a bound. Twice, so that a link that could carry more shows it
// in the next round trip: on a long link the window doubles each round trip until the link, or
// the bound, is full.
//
// The base: a sender's socket buffer at its largest (the kernel's limit, 4 MiB by default), the
// host's own hops (what its service holds for a client, its file worker's pipe) and room for a
// file worker that waits for the processor on a busy computer. A smaller one left the copy a
// circle: a slow moment showed a lower rate, which shrank the window below the sender's full
// buffer, which kept the rate low.
class PacketWindow
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int64_t kBaseBytes = 8 * 1024 * 1024;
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
