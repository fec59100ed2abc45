#ifndef HOST_INPUT_INJECTOR_WIN_H
#define HOST_INPUT_INJECTOR_WIN_H

#include "host/input_injector.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

typedef struct _XDisplay Display;

namespace host {

// Input injection into the session's X display through XTest. Keys go by USB usage to the X
// keycode (evdev code + 8); lock keys follow the remote keyboard through XKB; mouse positions are
// mapped from the captured screen onto the whole root window; held keys are released when the
// injector goes. Text is typed through keycodes without symbols, each bound to a character's keysym;
// the least recently used is rebound, so a client still reading an earlier binding is not misled.
// Blocking local input grabs the local devices on a connection of its own, which follows devices
// added while the block lasts and whose end ends the block.
class InputInjectorWin final : public InputInjector
{
public:
    InputInjectorWin();
    ~InputInjectorWin() final;

    InputInjectorWin(const InputInjectorWin&) = delete;
    InputInjectorWin& operator=(const InputInjectorWin&) = delete;

    bool isValid() const { return display_ != nullptr; }

    // InputInjector implementation.
    void setScreenOffset(const base::Point& offset) final;
    void setScreenSize(const base::Size& size) final;
    void setBlockInput(bool enable) final;
    void injectKeyEvent(const proto::KeyEvent& event) final;
    void injectTextEvent(const proto::TextEvent& event) final;
    void injectMouseEvent(const proto::MouseEvent& event) final;

private:
    void beforeInput();
    void applyBlockInput(bool enable);
    void syncLockKey(bool remote_state, unsigned int modifier_mask);
    void sendKey(unsigned int keycode, bool pressed);
    void typeKeysym(unsigned long keysym);
    int spareKeycodeFor(unsigned long keysym);

    Display* display_ = nullptr;
    bool block_input_ = false;
    bool input_blocked_ = false;
    // Holds the local input devices while input is blocked.
    class Blocker;
    std::unique_ptr<Blocker> blocker_;
    std::set<uint32_t> pressed_keys_;
    base::Point screen_offset_;
    base::Size screen_size_;
    int64_t last_x_ = -1;
    int64_t last_y_ = -1;
    uint32_t last_mouse_mask_ = 0;

    // Keycodes without symbols borrowed for typing text, with the keysym each holds (0: none) and
    // when it was used last; all are emptied again on destruction.
    struct SpareKey
    {
        int keycode;
        unsigned long keysym;
        uint64_t last_use;
    };
    std::vector<SpareKey> spare_keys_;
    bool spare_keys_found_ = false;
    uint64_t use_counter_ = 0;
};

} // namespace host

#endif // HOST_INPUT_INJECTOR_WIN_H
