#ifndef BASE_PEER_SERVER_AUTHENTICATOR_MANAGER_H
#define BASE_PEER_SERVER_AUTHENTICATOR_MANAGER_H

#include "base/memory/byte_array.h"
#include "base/memory/local_memory.h"
#include "base/net/network_server.h"
#include "base/peer/address_marks.h"
#include "base/peer/server_authenticator.h"
#include "base/version.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace base {

class FairWorkQueue;
class NetworkChannel;
class TaskRunner;
class LoginThrottle;
class UserListBase;

// Runs one ServerAuthenticator for every accepted channel, any number side by side, and hands
// each authenticated channel to its delegate. Failed authentications are dropped silently.
// Lives on the thread of |task_runner| (an ASIO loop).
class ServerAuthenticatorManager
{
public:
    struct SessionInfo
    {
        std::unique_ptr<NetworkChannel> channel;
        Version version;
        std::string os_name;
        std::string computer_name;
        std::string user_name;
        uint32_t session_type = 0;
    };

    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        // |session_info.channel| is paused, without listener, with the session's ciphers.
        virtual void onNewSession(SessionInfo&& session_info) = 0;
        // A failed login of |user_name| saw a challenge sealed under a key from the account's
        // password (see ServerAuthenticator::ExposedCallback).
        virtual void onPasswordExposed(const std::string& /* user_name */) {}
    };

    // What a peer can hold before it has logged in, each bounded, with who gives way when it is
    // full and why a clean address (one that holds nothing) still gets in. A known address is one
    // a direct login from which completed within kKnownPeriod to twice that (never the relay's):
    // kKnownHashes bits of a keyed hash in a bitmap of kKnownBits, two generations, so that its
    // memory is fixed however many addresses come; only a right password marks one, and an
    // address whose bits are all set by others reads as known too (see kKnownBits). The marks go
    // with a restart of the service: its owner is known again from his first login. A known
    // address goes ahead of every other at each step:
    // - A connection in the kernel's accept queue: the server takes the queue whole each time it
    //   has any, doing only the bookkeeping of each address, so the queue stays near empty.
    // - A connection waiting in the server's line (NetworkServer: kMaxReadySockets to be handed
    //   over, and in the queue of its address kAcceptBurst at once, then kAcceptsPerSecond;
    //   kMaxHeldPerAddress waiting, kMaxHeldSockets in all). What finds them full is closed at
    //   accept; a clean address has its whole burst. Those of a known address are handed over
    //   first, are held beyond the total, and are bounded only by their address's rate.
    // - A handshake place (kMaxPending, kMaxPendingPerAddress from one address), below.
    // - Queued SRP work, one piece per place (the FairWorkQueue: kMaxPendingPerAddress of one
    //   address, kMaxPending in all, so never full while the table is not). Addresses take turns,
    //   so a clean address's work waits one turn of each address with work queued, not its
    //   backlog; the work of a connection that has gone is dropped uncomputed. A known address's
    //   work is computed before all other.
    // - A throttle entry and a held proof (LoginThrottle: kMaxSources entries, kMaxHeldPerLogin
    //   held of one name and address, kMaxHeld in all, each for kMaxHold). Failures and logins
    //   whose proof is being checked take an entry, none gives way, and a clean address beyond
    //   the table is still tried; a proof that finds the queue full or waits too long ends
    //   unchecked as busy, and proofs of addresses without failures go first.
    // - A penalty entry (kMaxPenalized, each for kPenalty): when full, lapsed ones go, then any
    //   one. It only bars an address from taking others' places: one whose connection timed out,
    //   or whose place went for a newer connection after it had stalled. Never a known address.
    // - A mark of an address any place of which went for a newer connection, for whatever reason
    //   (not the relay's, nor a known address's): kDisplacedHashes bits drawn from a keyed hash of
    //   the address in a bitmap of kDisplacedBits, two generations of them, so that a mark lasts
    //   kPenalty to twice that. However many addresses come, nothing grows and nothing gives way;
    //   an address whose bits are all set by others reads as marked. A marked address's new
    //   connection takes a free place or the place of another marked address only, and in a full
    //   table places of marked addresses go first: a churn of addresses replaces only itself. An
    //   honest client's login is practically never given up, so its address stays clean, and its
    //   login at its hello is not among those that go.
    // - Queued SRP work of an address with failed logins (LoginThrottle::hasFailures) and not
    //   known goes behind that of addresses without, and its place no longer protects it: a
    //   guesser that keeps the queue full delays only other guessers, and a clean address's key
    //   work comes first. The priority is decided once, when the work is posted, and the queue
    //   keeps it for that piece of work: a place is "behind" exactly while its work is.
    //
    // A login of a known address is never put behind, marked or barred because it ended while
    // it waited for this end: a login whose peer has gone while its proof waited gets no
    // challenge and counts for nothing (for any address), and one of a known address that this
    // end kept waiting the stall mark or more in all, whose peer then went without answering its
    // challenge, counts for nothing either. The throttle still counts the known address's wrong
    // proofs answered in time, and locks it after them.
    //
    // The handshake places: of an address's places the one that goes for a newer connection is
    // the one that has waited longest for its peer, whatever step it is at: a client answers
    // each step at once, so long waiting for the peer marks a staller. A login that waits for
    // this end's own SRP work never goes for an address that is not known, unless that work
    // waits behind. A new connection beyond the limit of its address takes the place of that
    // address's own. When the table is full, a new connection of a known address takes the place
    // of an address that is not known, in the order below but first one that may go for anyone,
    // even one whose SRP work is queued (the work is dropped), and is closed only when every
    // place is a known address's. Any other new connection takes a place of an address that is
    // not known and holds more than its own address does, of one that holds the most (of those
    // that hold equally many, first one that is marked as having made way, of those first one
    // whose SRP work waits behind, then one with a place past its hello that is stalling, then
    // one with a place still at its hello, the oldest first, so that a churn of new addresses
    // replaces only itself, then the one whose place has waited longest; of the few first in
    // that order, one that waits for this end, its answer unwritten or its peer's unread, is
    // passed over for the next of an address that holds as many and is marked alike, and the
    // place chosen is the one that goes), and is closed when there is none: a place goes only
    // to an address that holds fewer, and a marked address's only to a marked one, so a clean
    // address takes one unless every place waits for SRP work of addresses without failures,
    // or is a known address's, or its own address is penalized. Relayed connections all carry
    // the relay's address, so a new one takes the place of one of the relay's relayed ones, and
    // a client that stalls through the relay lives only until newer relayed ones come. The
    // relay's share never grows in a full table, so relayed ones cannot crowd out direct ones.
    // Making way marks the address, whose new connections then only take each other's places,
    // and bars it only if its place had stalled: else it lost its place through no fault of its
    // own. An address's share holds what the server lets in from it at once, its burst and its
    // queue, while those logins are still busy.
    //
    // An owner from an address never seen (or after a restart) is not known, and gets what any
    // clean address gets, no less than before known addresses went first: against floods of
    // silent, stalling or churning addresses, and guessers, a place and his key work within a
    // turn of each address, as above; against fresh addresses that never fail and keep every
    // place waiting for key work, none until one of those logins ends, as before; in the
    // server's line, his turn behind at most kMaxReadySockets and kMaxHeldSockets others rather
    // than behind the kernel's whole accept queue. Only known addresses, which an attacker
    // without the password cannot make, go ahead of him.
    static constexpr size_t kMaxPending = 512;
    static constexpr size_t kMaxPendingPerAddress =
        NetworkServer::kAcceptBurst + NetworkServer::kMaxHeldPerAddress;
    // An address whose connection ran out of time, or made way for a newer one after it had
    // stalled, takes nobody's place for this long: a stalled place is not won back at once at a
    // third's expense.
    static constexpr std::chrono::seconds kPenalty{ 10 };
    // A login past its hello that has kept this end waiting this long in all is stalling: a
    // client that answers each step at once waits only for its round trips.
    static constexpr std::chrono::seconds kStallMark{ 1 };
    static constexpr size_t kMaxPenalized = 4096;
    // The bits of a generation of the marks of addresses that made way, 256 KiB, and the bits of
    // one mark: with 65,536 addresses marked in a generation, one clean address in 5,000 reads
    // as marked; with 4,096, fewer than one in a hundred million.
    static constexpr size_t kDisplacedBits = size_t{ 1 } << 21;
    static constexpr size_t kDisplacedHashes = 4;
    // How many of the places next in line a new connection's choice may pass over because they
    // wait for this end.
    static constexpr size_t kPassOver = 8;
    // The marks of addresses that completed a login, which then count as known for a period to
    // twice that: 128 KiB a generation, four bits a mark. With 10,000 addresses marked in a
    // generation, one address in 500,000 that never logged in reads as known.
    static constexpr size_t kKnownBits = size_t{ 1 } << 20;
    static constexpr size_t kKnownHashes = 4;
    static constexpr std::chrono::hours kKnownPeriod{ 24 * 30 };

    // |delegate| must outlive the manager.
    ServerAuthenticatorManager(std::shared_ptr<TaskRunner> task_runner, Delegate* delegate);
    ~ServerAuthenticatorManager();

    ServerAuthenticatorManager(const ServerAuthenticatorManager&) = delete;
    ServerAuthenticatorManager& operator=(const ServerAuthenticatorManager&) = delete;

    // Settings reach only authentications started afterwards.
    void setUserList(local_shared_ptr<UserListBase> user_list);
    void setPrivateKey(const ByteArray& private_key);
    void setAnonymousAccess(ServerAuthenticator::AnonymousAccess anonymous_access,
                            uint32_t session_types);

    void addNewChannel(std::unique_ptr<NetworkChannel> channel);

    // Whether a direct connection from |address| completed a login lately (see kKnownPeriod).
    bool isKnownAddress(std::u16string_view address) const;

    // Seams for tests: the time limits of every authentication started afterwards.
    void setTimeoutForTesting(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    void setStepTimeoutForTesting(std::chrono::milliseconds timeout) { step_timeout_ = timeout; }
    void setStallMarkForTesting(std::chrono::milliseconds mark) { stall_mark_ = mark; }
    // The SRP work of every authentication started afterwards runs in |queue|.
    void setSrpQueueForTesting(std::shared_ptr<FairWorkQueue> queue)
    {
        srp_queue_ = std::move(queue);
    }

    size_t pendingCount() const { return pending_.size(); }
    // Proofs waiting for their turn in the login throttle.
    size_t heldCount() const;

private:
    using Clock = std::chrono::steady_clock;

    void onComplete();
    // Makes room for one more connection from |address| (through the relay at |address| when
    // |relayed|, a known address when |known|); false when there is none to make.
    bool makeRoom(const std::u16string& address, bool relayed, bool known);
    // Frees a place of an address that is not known, for a known one; false when every place is
    // a known address's.
    bool makeRoomForKnown(Clock::time_point now);
    // Whether |pending| may be given up for a newer connection.
    static bool mayGo(const ServerAuthenticator& pending);
    // Whether |pending| is past its hello and has kept this end waiting for its peer for the
    // stall mark or more, up to |now|.
    bool hasStalled(const ServerAuthenticator& pending, Clock::time_point now) const;
    // How long |pending| has kept this end waiting for its peer, up to |now|.
    static Clock::duration waitedForPeer(const ServerAuthenticator& pending, Clock::time_point now);
    // Drops the pending authentication from |address| that has waited longest for its peer (only
    // a relayed one when |relayed_only|); false when none may go.
    bool dropLongestWaiting(std::u16string_view address, bool relayed_only = false);
    // What the table knows of an address that holds places.
    struct Held
    {
        size_t count = 0;
        // The keyed hash of the address, for its mark.
        uint64_t key = 0;
    };

    // One authentication in its handshake, with the count of places its address holds.
    struct Place
    {
        std::unique_ptr<ServerAuthenticator> authenticator;
        // The entry of |held_| for its address.
        std::pair<const std::u16string, Held>* held = nullptr;
    };

    // Whether the address of |place| is marked as having made way (never the relay's).
    bool isDisplaced(const Place& place, Clock::time_point now) const;
    uint64_t keyOf(std::u16string_view address) const;

    void drop(std::vector<Place>::iterator it);
    // Takes the place out of the table, and its address's count with it.
    std::unique_ptr<ServerAuthenticator> release(std::vector<Place>::iterator it);
    void penalize(const std::u16string& address);
    bool isPenalized(const std::u16string& address);

    std::shared_ptr<TaskRunner> task_runner_;
    // The SRP arithmetic of every handshake, away from the thread that serves sessions, the
    // addresses taking turns. A handshake has one piece of it queued at most, so the table's
    // bounds are the queue's.
    std::shared_ptr<FairWorkQueue> srp_queue_;
    local_shared_ptr<UserListBase> user_list_;
    std::shared_ptr<LoginThrottle> login_throttle_;
    std::vector<Place> pending_;
    // How many places each address holds, kept as places come and go: a new connection finds
    // what its own address and every other hold without counting the table.
    std::unordered_map<std::u16string, Held> held_;
    ByteArray private_key_;
    ServerAuthenticator::AnonymousAccess anonymous_access_ =
        ServerAuthenticator::AnonymousAccess::DISABLE;
    uint32_t anonymous_session_types_ = 0;
    Delegate* delegate_;
    std::chrono::milliseconds timeout_ = Authenticator::kServerTimeout;
    std::chrono::milliseconds step_timeout_ = Authenticator::kStepTimeout;
    Clock::duration stall_mark_ = kStallMark;
    // Until when each penalized address takes nobody's place.
    std::unordered_map<std::u16string, Clock::time_point> penalized_;
    // The addresses a place of which went for a newer connection, by a hash no peer can aim.
    uint64_t hash_key_[2];
    AddressMarks displaced_{ kDisplacedBits, kDisplacedHashes, kPenalty };
    // The addresses that completed a login, by the same hash. Never the relay's. Not kept over a
    // restart of the service.
    AddressMarks known_{ kKnownBits, kKnownHashes, kKnownPeriod };
};

} // namespace base

#endif // BASE_PEER_SERVER_AUTHENTICATOR_MANAGER_H
