#ifndef BASE_DESKTOP_DXGI_DUPLICATOR_CONTROLLER_H
#define BASE_DESKTOP_DXGI_DUPLICATOR_CONTROLLER_H

#include "base/desktop/display_configuration_monitor.h"
#include "base/desktop/dxgi_adapter_duplicator.h"
#include "base/desktop/geometry.h"
#include "base/memory/local_memory.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace base {

class DxgiCursor;
class DxgiFrame;
class SharedFrame;

namespace x11 {
class XServerPixelBuffer;
} // namespace x11

// Runs the duplication for one capturer: builds the adapter duplicators, lays the monitors out on
// a desktop that starts at (0, 0), captures the desktop or one monitor into a DxgiFrame, and
// rebuilds everything after a display change or a failed duplication (lost access). A capture
// sends all of its requests first and then makes one round trip, the pointer query, which
// confirms the reads and brings their errors and the notices that name what was read. The
// monitors are asked for after that round trip, at most every 200 ms; a capture checks the last
// answer, and once more after its round trip.
class DxgiDuplicatorController
{
public:
    enum class Result
    {
        SUCCEEDED = 0,
        UNSUPPORTED_SESSION = 1,
        FRAME_PREPARE_FAILED = 2,
        INITIALIZATION_FAILED = 3,
        DUPLICATION_FAILED = 4,
        INVALID_MONITOR_ID = 5
    };

    struct Context
    {
        ~Context();

        int controller_id = 0;
        std::vector<DxgiAdapterDuplicator::Context> contexts;
        local_shared_ptr<DxgiDuplicatorController> controller;
    };

    DxgiDuplicatorController();
    ~DxgiDuplicatorController();

    DxgiDuplicatorController(const DxgiDuplicatorController&) = delete;
    DxgiDuplicatorController& operator=(const DxgiDuplicatorController&) = delete;

    static const char* resultName(Result result);
    static bool isCurrentSessionSupported();
    // Test seam: how long the first capture may try to get a frame from every output (a negative
    // value restores the default).
    static void setFrameTimeoutForTesting(std::chrono::milliseconds timeout);

    bool initialize();
    int screenCount();
    bool deviceNames(std::vector<std::string>* output);

    Result duplicate(DxgiFrame* frame, DxgiCursor* cursor);
    // The monitor is named by its device name, which stays with it when the server reorders its
    // monitors (a new primary comes first).
    Result duplicateMonitor(DxgiFrame* frame, DxgiCursor* cursor, const std::string& device_name);

    void unregister(const Context* context);

    // Test seam: rises with every initialisation that found a device.
    int identity() const { return identity_; }
    const Rect& desktopRect() const { return desktop_rect_; }
    // Pixels the current duplicators read from the server; whether their images are shared.
    int64_t pixelsRead() const;
    bool isImageShared() const;
    // Test seam: the damage objects of the outputs.
    std::vector<unsigned long> damagesForTesting() const;
    // Test seam: runs in each capture after its reads are sent, before its round trip.
    void setBeforeRoundTripForTesting(std::function<void()> callback)
    {
        before_round_trip_for_testing_ = std::move(callback);
    }

private:
    void deinitialize();
    bool doInitialize();
    // |recheck|: whether a change of the screens that the capture's round trip brings makes it
    // start again on the new screens.
    Result doDuplicate(DxgiFrame* frame, const std::string* device_name, DxgiCursor* cursor,
                       bool recheck);
    void setup(Context* context);
    bool ensureFrameCaptured(Context* context, SharedFrame* target);
    bool doDuplicateAll(Context* context, SharedFrame* target);
    bool doDuplicateOne(Context* context, int monitor_id, SharedFrame* target);
    DxgiOutputDuplicator* output(int monitor_id) const;
    int64_t numFramesCaptured() const;
    Size selectedDesktopSize(int monitor_id) const;
    int currentScreenCount() const;

    int identity_ = 0;
    Rect desktop_rect_;
    std::vector<std::unique_ptr<DxgiAdapterDuplicator>> duplicators_;
    // Attaches the frames' memory to the server.
    std::unique_ptr<x11::XServerPixelBuffer> pixel_buffer_;
    DisplayConfigurationMonitor display_configuration_monitor_;
    int succeeded_duplications_ = 0;
    std::chrono::steady_clock::time_point monitors_asked_;
    std::function<void()> before_round_trip_for_testing_;
};

} // namespace base

#endif // BASE_DESKTOP_DXGI_DUPLICATOR_CONTROLLER_H
