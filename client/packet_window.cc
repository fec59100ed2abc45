/*
 * Turns the answer times of packets into the number of packets to keep in flight. Answered bytes
 * are added up over an interval of at least one round trip, each finished interval gives one rate,
 * and the window is recomputed only then; in between, packets() stays as it was.
 */
#include "client/packet_window.h"

#include <algorithm>

namespace client {

namespace {

// An interval shorter than this measures the scheduler more than the link.
constexpr std::chrono::milliseconds kMinInterval{ 10 };

} // namespace

PacketWindow::PacketWindow(int64_t packet_size)
    : packet_size_(packet_size),
      packets_(minPackets(packet_size))
{
}

void PacketWindow::onAnswered(Clock::time_point sent, Clock::time_point now)
{
    min_round_trip_ = std::min(min_round_trip_, now - sent);

    // The first answer only starts the clock: its bytes were sent before the interval began and
    // would inflate the rate.
    if (interval_start_ == Clock::time_point())
    {
        interval_start_ = now;
        return;
    }

    interval_bytes_ += packet_size_;
    const Clock::duration elapsed = now - interval_start_;
    if (elapsed < std::max<Clock::duration>(min_round_trip_, kMinInterval))
        return;

    rates_[next_rate_] =
        static_cast<double>(interval_bytes_) / std::chrono::duration<double>(elapsed).count();
    next_rate_ = (next_rate_ + 1) % kRateSamples;
    interval_start_ = now;
    interval_bytes_ = 0;

    const double rate = *std::max_element(rates_.begin(), rates_.end());
    // With 64 KiB packets, 100e6 bytes/s and 20 ms the product is 2e6, so bytes is 8388608 + 4e6 =
    // 12388608, which makes 189 packets.
    const double product = rate * std::chrono::duration<double>(min_round_trip_).count();
    const double bytes = std::min<double>(static_cast<double>(kMaxBytes),
                                          static_cast<double>(kBaseBytes) + 2 * product);
    packets_ = std::clamp(static_cast<int>(bytes / static_cast<double>(packet_size_)),
                          minPackets(packet_size_), maxPackets(packet_size_));
}

} // namespace client
