/*
 * Fakes the key sequence through XTest while a stored policy value is held at 2 or higher.
 * injectSas puts a ScopedSasPolicy on its stack: the constructor reads and raises the value, the
 * destructor writes the old one back once the keys are out. In between runs either sendSas or a
 * replacement function taken from a mutex-guarded global. Policy failures are only logged, and the
 * sequence is still attempted.
 */
#include "host/win/sas_injector.h"

#include "base/logging.h"
#include "base/system_error.h"
#include "host/win/sas_policy_store.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <mutex>

namespace host {

namespace {

constexpr uint32_t kAllowUiAccessPrograms = 2;

// Evdev codes of the keys of the sequence; X numbers them 8 higher.
constexpr unsigned int kLeftControl = 29 + 8;
constexpr unsigned int kLeftAlt = 56 + 8;
constexpr unsigned int kDelete = 111 + 8;

std::mutex g_test_lock;
std::function<void()> g_send_sas_for_testing;

class ScopedSasPolicy
{
public:
    ScopedSasPolicy()
    {
        SasPolicyStore& store = SasPolicyStore::instance();

        int error_code = 0;
        if (!store.open(&error_code))
        {
            LOG(WARNING) << "key.create failed: " << base::SystemError::toString(static_cast<base::SystemError::Code>(error_code));
            return;
        }
        key_open_ = true;

        // A missing value, another type or a size other than four bytes leaves old_state_ at 0,
        // which the destructor then writes.
        std::optional<SasPolicyStore::Value> value = store.read();
        if (value.has_value() &&
            (value->type == SasPolicyStore::Type::DWORD ||
             value->type == SasPolicyStore::Type::BINARY) &&
            value->data.size() == sizeof(uint32_t))
        {
            // Lowest byte first: 01 00 00 00 gives 1.
            old_state_ = static_cast<uint32_t>(value->data[0]) |
                static_cast<uint32_t>(value->data[1]) << 8 |
                static_cast<uint32_t>(value->data[2]) << 16 |
                static_cast<uint32_t>(value->data[3]) << 24;
        }

        // A 3 stays as it is, but key_open_ remains true, so the destructor still writes 3, as a
        // DWORD even if it was read as BINARY.
        if (old_state_ >= kAllowUiAccessPrograms)
            return;

        if (!store.writeDword(kAllowUiAccessPrograms, &error_code))
        {
            LOG(WARNING) << "key.writeValue failed: " << base::SystemError::toString(static_cast<base::SystemError::Code>(error_code));
            // The raise failed, so the destructor must not write either.
            key_open_ = false;
        }
    }

    ~ScopedSasPolicy()
    {
        if (!key_open_)
            return;

        int error_code = 0;
        if (!SasPolicyStore::instance().writeDword(old_state_, &error_code))
            LOG(WARNING) << "key.writeValue failed: " << base::SystemError::toString(static_cast<base::SystemError::Code>(error_code));
    }

    ScopedSasPolicy(const ScopedSasPolicy&) = delete;
    ScopedSasPolicy& operator=(const ScopedSasPolicy&) = delete;

private:
    bool key_open_ = false;
    uint32_t old_state_ = 0;
};

// The keymap holds one bit per keycode, 256 in all: keycode 37 is bit 5 of byte 4.
bool isKeyDown(const char keys[32], unsigned int keycode)
{
    return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

// Presses whatever of Ctrl and Alt is not down yet, then Delete, and lifts only what it pressed,
// so keys that a remote user holds stay held.
void sendSas()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        LOG(WARNING) << "XOpenDisplay failed";
        return;
    }

    char keys[32] = { 0 };
    XQueryKeymap(display, keys);

    // Either of two keycodes held counts as the modifier being down.
    const bool press_control = !isKeyDown(keys, kLeftControl) && !isKeyDown(keys, 97 + 8);
    const bool press_alt = !isKeyDown(keys, kLeftAlt) && !isKeyDown(keys, 100 + 8);

    if (press_control)
        XTestFakeKeyEvent(display, kLeftControl, True, CurrentTime);
    if (press_alt)
        XTestFakeKeyEvent(display, kLeftAlt, True, CurrentTime);

    XTestFakeKeyEvent(display, kDelete, True, CurrentTime);
    XTestFakeKeyEvent(display, kDelete, False, CurrentTime);

    if (press_alt)
        XTestFakeKeyEvent(display, kLeftAlt, False, CurrentTime);
    if (press_control)
        XTestFakeKeyEvent(display, kLeftControl, False, CurrentTime);

    // Xlib buffers requests; this sends them and waits for the server to process them before the
    // caller restores the policy.
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace

// static
void SasInjector::injectSas()
{
    ScopedSasPolicy policy;

    std::function<void()> send_sas;
    {
        // Copied under the lock but called outside it, so the function may itself call
        // setSendSasForTesting without deadlock.
        std::scoped_lock lock(g_test_lock);
        send_sas = g_send_sas_for_testing;
    }

    if (send_sas)
        send_sas();
    else
        sendSas();
}

// static
void SasInjector::setSendSasForTesting(std::function<void()> send_sas)
{
    std::scoped_lock lock(g_test_lock);
    g_send_sas_for_testing = std::move(send_sas);
}

} // namespace host
