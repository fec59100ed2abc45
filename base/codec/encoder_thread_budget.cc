/*
 * Splits half of the hardware threads among the live encoders of the process. Share objects keep
 * an atomic count; threads() and coreShare() read it together with the hardware thread count on
 * each call, then hand both to threadsFor() and coreShareFor(), which hold the arithmetic and no
 * state.
 */
#include "base/codec/encoder_thread_budget.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace base {

namespace {

std::atomic<size_t> g_encoders{ 0 };

} // namespace

EncoderThreadBudget::Share::Share()
{
    ++g_encoders;
}

EncoderThreadBudget::Share::~Share()
{
    --g_encoders;
}

// static
unsigned int EncoderThreadBudget::threadsFor(const Size& size, int64_t pixels_per_thread,
                                             unsigned int hardware_threads, size_t encoders)
{
    const int64_t per_thread = std::max<int64_t>(pixels_per_thread, 1);
    const int64_t pixels =
        static_cast<int64_t>(std::max(size.width(), 0)) * std::max(size.height(), 0);
    // Rounds up: 1921x1080 at 2073600 pixels per thread is 2074680 pixels, so 2 threads.
    const int64_t wanted =
        std::max<int64_t>((pixels + per_thread - 1) / per_thread, 1);
    const int64_t budget = static_cast<int64_t>(hardware_threads / 2);
    const int64_t share = budget / std::max<int64_t>(static_cast<int64_t>(encoders), 1);
    // hardware_concurrency() may return 0, which makes |share| 0; the outer max still gives one
    // thread.
    return static_cast<unsigned int>(std::max<int64_t>(std::min(wanted, share), 1));
}

// static
unsigned int EncoderThreadBudget::threads(const Size& size, int64_t pixels_per_thread)
{
    return threadsFor(size, pixels_per_thread, std::thread::hardware_concurrency(),
                      activeEncoders());
}

// static
double EncoderThreadBudget::coreShareFor(unsigned int hardware_threads, size_t encoders)
{
    const double cores = std::max(hardware_threads / 2, 1u);
    return std::min(cores / static_cast<double>(std::max<size_t>(encoders, 1)), 1.0);
}

// static
double EncoderThreadBudget::coreShare()
{
    return coreShareFor(std::thread::hardware_concurrency(), activeEncoders());
}

// static
size_t EncoderThreadBudget::activeEncoders()
{
    return g_encoders.load();
}

} // namespace base
