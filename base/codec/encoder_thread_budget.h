#ifndef BASE_CODEC_ENCODER_THREAD_BUDGET_H
#define BASE_CODEC_ENCODER_THREAD_BUDGET_H

#include "base/desktop/geometry.h"

#include <cstddef>
#include <cstdint>

namespace base {

// The encoders of a process share half of the machine's hardware threads; the other half stays
// for capture, sending and the user's own programs. An encoder registers itself for its lifetime
// and asks, per frame, how many threads it may use and what part of a core is its own.
class EncoderThreadBudget
{
public:
    // Holds one encoder's place in the process-wide count.
    class Share
    {
    public:
        Share();
        ~Share();

        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
    };

    // Threads for an encoder of frames of |size| that one thread encodes |pixels_per_thread| of
    // within the frame interval, when |encoders| encoders share a computer with
    // |hardware_threads|: one per started |pixels_per_thread|, never more than its part of half
    // the hardware threads, and at least one.
    static unsigned int threadsFor(const Size& size, int64_t pixels_per_thread,
                                   unsigned int hardware_threads, size_t encoders);

    // threadsFor() with this computer and the encoders alive in this process.
    static unsigned int threads(const Size& size, int64_t pixels_per_thread);

    // The part of a core each of |encoders| has when they share half of |hardware_threads| (at
    // least one core): 1 while there are cores enough, less when the encoders outnumber them.
    static double coreShareFor(unsigned int hardware_threads, size_t encoders);

    // coreShareFor() with this computer and the encoders alive in this process.
    static double coreShare();

    static size_t activeEncoders();
};

} // namespace base

#endif // BASE_CODEC_ENCODER_THREAD_BUDGET_H
