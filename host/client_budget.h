#ifndef HOST_CLIENT_BUDGET_H
#define HOST_CLIENT_BUDGET_H

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>

namespace host {

// The bytes the service may hold for clients beyond what each client session keeps within its
// own bound: large messages (a clipboard) that wait until the client's link writes them. (A file
// worker's large reply waits in the worker, which gives it a piece at a time as the link takes
// it.) One budget for the whole service, so that many clients that read nothing
// cannot make the service grow with their number; one account takes at most a share of it, so
// that the clients of one account cannot keep those of another waiting. Bytes are taken before
// such a message enters the service and given back once it is written.
//
// Bytes that went to a client's link are held until the link writes them, and a message the link
// has begun cannot be taken back. So a client that holds bytes and whose link writes nothing for
// a few seconds while a client of another account waits for room is dropped (ClientSession), as
// keep-alive would drop it later: a reading client then waits only while those ahead of it in
// line are served, or found to read nothing and dropped in turn. Holders hear of such a waiter
// the moment it comes (Holder), so that one already found to read nothing goes at once. Waiters
// of the holder's own account do not drop it; their share is theirs to spend.
//
// The accounts take turns: the line serves first the waiters of the accounts that were granted
// fewer messages since the budget was last idle (nothing held, nobody waiting), and waiters of
// accounts granted as many in the order they came. So clients of many accounts that each ask for
// one large message after another, and read none of them, have their later messages wait behind
// the first message of another account's client, instead of keeping it waiting while each of
// them is found to read nothing. A client whose end has shown that it reads asks ahead of those
// not known to read yet (Line::READ): it gives the bytes back as soon as they are written, while
// clients that read nothing would each keep it waiting until they are dropped. A client already
// found to take nothing asks behind every other request (Line::BEHIND): what it is given would
// only wait unwritten until it is dropped for whoever waits next.
//
// The clients' video encoders stand outside the bytes: a 1080p VP8 encoder takes about 55 MiB
// the moment it codes its first picture, whatever the client reads. Such encoders are made one
// at a time over the whole service, with a budget of one place of its own (newEncoders()): a
// client's new encoder codes its first picture only with the place, and gives it back as soon as
// the client's end has acknowledged that picture and more than a client that reads nothing
// would; otherwise it keeps the place for a while after that picture went, and beyond while the
// client's end has not taken all it was sent: until it is found to take bytes, or to take none
// for that while, when its encoder is let go (see ClientSessionDesktop). The socket's send
// buffer, megabytes, takes frames from a client that reads nothing as from one that reads, so
// what the client's end acknowledges is looked at, not what was written. So clients that read
// nothing and join at once hold one such encoder at a time while they are new, and a client that
// joins after them waits for their turns first.
// Service thread only.
class ClientBudget
{
public:
    class Waiter
    {
    public:
        virtual ~Waiter() = default;
        // The bytes asked for with take() are the waiter's now.
        virtual void onBudgetGranted() = 0;
    };

    class Holder
    {
    public:
        virtual ~Holder() = default;
        // A client of another account asked for room that its share has but the whole budget
        // has not. Called within that request: the holder acts on it later.
        virtual void onBudgetWanted() = 0;
    };

    // The whole budget, and the share of it one account may hold; a share is at least the largest
    // message, so that any message can go.
    static constexpr size_t kCapacity = 32 * 1024 * 1024;
    static constexpr size_t kAccountShare = 16 * 1024 * 1024;

    // The service's budget.
    static ClientBudget& service();
    // The service's place for the first picture of one new video encoder at a time: one "byte",
    // taken for kNewEncoderAccount.
    static ClientBudget& newEncoders();
    static constexpr char kNewEncoderAccount[] = "";

    ClientBudget(size_t capacity, size_t account_share);
    ~ClientBudget();

    ClientBudget(const ClientBudget&) = delete;
    ClientBudget& operator=(const ClientBudget&) = delete;

    // Where a request stands: ahead of those in turn, in its account's turn, or behind all
    // requests in turn.
    enum class Line { READ, IN_TURN, BEHIND };

    // True when |bytes| are taken for |account| now. Otherwise |waiter| waits in line and hears
    // onBudgetGranted() once they are; asking again while waiting changes the bytes it waits for
    // and keeps its place, unless it asks in the other line: then it stands where a new request of
    // that line would.
    bool take(Waiter* waiter, const std::string& account, size_t bytes,
              Line line = Line::IN_TURN);
    // Gives back bytes that were taken (or granted) for |account|.
    void give(const std::string& account, size_t bytes);
    // |holder| holds bytes of |account| that its client's link has not written: it hears
    // onBudgetWanted() until it is removed.
    void addHolder(Holder* holder, const std::string& account);
    void removeHolder(Holder* holder);
    // |waiter| no longer waits; nothing was taken for it.
    void cancel(Waiter* waiter);

    size_t used() const { return used_; }
    size_t usedBy(const std::string& account) const;
    size_t capacity() const { return capacity_; }
    size_t waiting() const { return waiters_.size(); }
    // True when a client of an account other than |account| waits for room that its own share
    // has but the whole budget has not.
    bool isWantedBeyond(const std::string& account) const;

    // Test seam: the limits of the service's budget; 0 restores the defaults.
    static void setServiceLimitsForTesting(size_t capacity, size_t account_share);

private:
    struct Request
    {
        Waiter* waiter;
        std::string account;
        size_t bytes;
        Line line;
        std::chrono::steady_clock::time_point since;
    };

    // A request of |account| in |line| goes after those with a lower rank.
    std::pair<Line, size_t> rankOf(Line line, const std::string& account) const;

    bool fitsCapacity(size_t bytes) const;
    bool fitsShare(const std::string& account, size_t bytes) const;
    bool fits(const std::string& account, size_t bytes) const;
    void add(const std::string& account, size_t bytes);
    // The messages granted to |account| since the budget was last idle.
    size_t turnsOf(const std::string& account) const;
    // The turns are counted afresh once nothing is held and nobody waits.
    void forgetTurnsWhenIdle();
    // Tells the holders of accounts other than |account|, which waits for |bytes|, that room is
    // wanted beyond them.
    void tellHolders(const std::string& account, size_t bytes);
    // Grants the waiters that fit now, in line: one that waits for the whole budget stops those
    // behind it, one that waits for its account's share does not.
    void grantWaiters();

    size_t capacity_;
    size_t account_share_;
    size_t used_ = 0;
    std::map<std::string, size_t> used_by_account_;
    std::map<std::string, size_t> turns_by_account_;
    std::deque<Request> waiters_;
    std::map<Holder*, std::string> holders_;
    bool granting_ = false;
};

} // namespace host

#endif // HOST_CLIENT_BUDGET_H
