/*
 * Copies the sessions of the current source once, at construction, and serves the accessors from
 * the entry at the index. They all go through record(), which holds the one check for the end. If
 * the source fails, the list is empty and a loop on isAtEnd() runs zero times.
 */
#include "base/win/session_enumerator.h"

#include "base/logging.h"
#include "base/strings/unicode.h"

#include <cerrno>

namespace base::win {

SessionEnumerator::SessionEnumerator()
{
    if (!SessionSource::current()->sessions(&entries_))
    {
        PLOG_CODE(WARNING, EIO) << "WTSEnumerateSessionsExW failed";
        // Drops entries that a failing source may already have filled in.
        entries_.clear();
    }
}

SessionEnumerator::~SessionEnumerator() = default;

const SessionRecord& SessionEnumerator::record() const
{
    // advance() does not stop at the end, so the caller has to ask isAtEnd() before reading.
    DCHECK(!isAtEnd());
    return entries_[index_];
}

SessionId SessionEnumerator::sessionId() const { return record().id; }
ConnectState SessionEnumerator::state() const { return record().state; }
std::string SessionEnumerator::sessionName() const { return record().name; }
std::u16string SessionEnumerator::sessionNameW() const { return utf16FromUtf8(sessionName()); }
std::string SessionEnumerator::userName() const { return record().user_name; }
std::u16string SessionEnumerator::userNameW() const { return utf16FromUtf8(userName()); }
std::string SessionEnumerator::hostName() const { return record().host_name; }
std::u16string SessionEnumerator::hostNameW() const { return utf16FromUtf8(hostName()); }
std::string SessionEnumerator::domainName() const { return record().domain; }
std::u16string SessionEnumerator::domainNameW() const { return utf16FromUtf8(domainName()); }

} // namespace base::win
