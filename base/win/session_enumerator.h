#ifndef BASE_WIN_SESSION_ENUMERATOR_H
#define BASE_WIN_SESSION_ENUMERATOR_H

#include "base/win/session_source.h"

#include <string>
#include <vector>

namespace base::win {

// A snapshot of the computer's sessions taken at construction, walked from the first entry.
class SessionEnumerator
{
public:
    SessionEnumerator();
    ~SessionEnumerator();

    SessionEnumerator(const SessionEnumerator&) = delete;
    SessionEnumerator& operator=(const SessionEnumerator&) = delete;

    bool isAtEnd() const { return index_ >= entries_.size(); }
    void advance() { ++index_; }

    // The current entry; only while !isAtEnd().
    SessionId sessionId() const;
    ConnectState state() const;
    std::u16string sessionNameW() const;
    std::string sessionName() const;
    std::u16string userNameW() const;
    std::string userName() const;
    std::u16string hostNameW() const;
    std::string hostName() const;
    std::u16string domainNameW() const;
    std::string domainName() const;

    // What a process started in the current session needs (display, runtime folder, user).
    const SessionRecord& record() const;

private:
    std::vector<SessionRecord> entries_;
    size_t index_ = 0;
};

} // namespace base::win

#endif // BASE_WIN_SESSION_ENUMERATOR_H
