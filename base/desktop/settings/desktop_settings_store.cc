/*
 * Works out which desktop a session runs and makes the matching settings store. The public
 * create() feeds the environment's names to detect() and gives up with null when no desktop is
 * recognised or no bus address is found; only then does the second create() choose the class.
 * read() is a thin layer over each store's tryRead().
 */
#include "base/desktop/settings/desktop_settings_store.h"

#include "base/desktop/settings/gsettings_store.h"
#include "base/desktop/settings/kconfig_store.h"
#include "base/desktop/settings/session_bus.h"
#include "base/desktop/settings/xfconf_store.h"
#include "base/logging.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace base {

namespace {

using Desktop = DesktopSettingsStore::Desktop;

std::string lowered(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, and a plain char beyond ASCII
    // can be negative, so the lambda takes unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

Desktop fromName(const std::string& name)
{
    const std::string lower = lowered(name);
    // Searched anywhere in the name, since both "X-Cinnamon" and "cinnamon2d" have to match.
    if (lower.find("cinnamon") != std::string::npos)
        return Desktop::CINNAMON;
    // The whole name must match: "matey" is no known desktop.
    if (lower == "mate")
        return Desktop::MATE;
    // rfind() from position 0 can only match at the start, which makes it a prefix test.
    if (lower.rfind("xfce", 0) == 0)
        return Desktop::XFCE;
    if (lower.rfind("kde", 0) == 0 || lower.find("plasma") != std::string::npos)
        return Desktop::KDE;
    // The desktops built on GNOME's settings.
    for (const char* gnome : { "gnome", "ubuntu", "unity", "budgie", "pantheon" })
    {
        if (lower.rfind(gnome, 0) == 0)
            return Desktop::GNOME;
    }
    return Desktop::NONE;
}

std::string environment(const char* name)
{
    const char* value = getenv(name);
    // Unset and empty variables look the same to callers; a std::string must not be built from
    // null.
    return value ? value : std::string();
}

} // namespace

// static
DesktopSettingsStore::Desktop DesktopSettingsStore::detect(const std::string& current_desktop,
                                                           const std::string& session)
{
    std::istringstream names(current_desktop);
    std::string name;
    // "X-Generic:XFCE:GNOME" skips the first name and returns XFCE without looking at GNOME. An
    // empty list runs no round, and a list of unknown names falls through to the session name as
    // well.
    while (std::getline(names, name, ':'))
    {
        const Desktop desktop = fromName(name);
        if (desktop != Desktop::NONE)
            return desktop;
    }
    return fromName(session);
}

// static
std::unique_ptr<DesktopSettingsStore> DesktopSettingsStore::create()
{
    std::string session = environment("XDG_SESSION_DESKTOP");
    // DESKTOP_SESSION counts only when XDG_SESSION_DESKTOP is unset or empty, not when it holds an
    // unknown name.
    if (session.empty())
        session = environment("DESKTOP_SESSION");
    const Desktop desktop = detect(environment("XDG_CURRENT_DESKTOP"), session);
    if (desktop == Desktop::NONE)
        return nullptr;

    // Every store reaches its desktop over the session bus (GSettings through dconf); without
    // one a bus would be started on demand and left behind.
    const std::string bus_address = sessionBusAddress();
    if (bus_address.empty())
    {
        LOG(INFO) << "The session has no message bus: its desktop's settings are left as they are";
        return nullptr;
    }
    return create(desktop, bus_address);
}

std::optional<std::string> DesktopSettingsStore::read(const std::string& key)
{
    std::optional<std::string> value;
    tryRead(key, &value);
    return value;
}

// static
bool DesktopSettingsStore::splitKey(const std::string& key, std::string* first,
                                    std::string* second)
{
    // Without a space both outputs stay untouched. Later spaces remain in the second part: "a b c"
    // gives "a" and "b c".
    const size_t space = key.find(' ');
    if (space == std::string::npos)
        return false;
    *first = key.substr(0, space);
    *second = key.substr(space + 1);
    return true;
}

// static
std::unique_ptr<DesktopSettingsStore> DesktopSettingsStore::create(Desktop desktop,
                                                                   const std::string& bus_address)
{
    switch (desktop)
    {
        case Desktop::GNOME:
        case Desktop::CINNAMON:
        case Desktop::MATE:
            // One class serves all three; the desktop passed in selects its keys.
            return std::make_unique<GSettingsStore>(desktop);
        case Desktop::XFCE:
            return std::make_unique<XfconfStore>(bus_address);
        case Desktop::KDE:
            return std::make_unique<KConfigStore>(bus_address);
        case Desktop::NONE:
            break;
    }
    return nullptr;
}

} // namespace base
