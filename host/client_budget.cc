#include "host/client_budget.h"

#include "base/logging.h"

#include <algorithm>

namespace host {

namespace {

size_t g_capacity = ClientBudget::kCapacity;
size_t g_account_share = ClientBudget::kAccountShare;

} // namespace

// static
ClientBudget& ClientBudget::service()
{
    static ClientBudget budget(g_capacity, g_account_share);
    return budget;
}

// static
ClientBudget& ClientBudget::newEncoders()
{
    static ClientBudget places(1, 1);
    return places;
}

ClientBudget::ClientBudget(size_t capacity, size_t account_share)
    : capacity_(capacity),
      account_share_(account_share)
{
}

ClientBudget::~ClientBudget() = default;

bool ClientBudget::take(Waiter* waiter, const std::string& account, size_t bytes, Line line)
{
    auto queued = std::find_if(waiters_.begin(), waiters_.end(), [waiter](const Request& request)
    {
        return request.waiter == waiter;
    });
    auto since = std::chrono::steady_clock::now();
    if (queued != waiters_.end() && queued->line != line)
    {
        // Its client's link was found stalled, or moving again, meanwhile: it stands where a new
        // request of its line would.
        since = queued->since;
        waiters_.erase(queued);
        queued = waiters_.end();
    }

    // Where a new request would stand: after the waiters of its line and accounts with as many
    // turns.
    auto place = queued;
    if (queued == waiters_.end())
    {
        const auto rank = rankOf(line, account);
        place = std::find_if(waiters_.begin(), waiters_.end(), [&](const Request& request)
        {
            return rankOf(request.line, request.account) > rank;
        });
    }

    // Nobody ahead waits for the whole budget: a small request does not pass a large one.
    const bool blocked = std::any_of(waiters_.begin(), place, [this](const Request& request)
    {
        return !fitsCapacity(request.bytes);
    });

    if (!blocked && fits(account, bytes))
    {
        if (queued != waiters_.end())
            waiters_.erase(queued);
        add(account, bytes);
        return true;
    }

    if (queued != waiters_.end())
        queued->bytes = bytes;
    else
        waiters_.insert(place, { waiter, account, bytes, line, since });
    tellHolders(account, bytes);
    return false;
}

void ClientBudget::addHolder(Holder* holder, const std::string& account)
{
    holders_.emplace(holder, account);
}

void ClientBudget::removeHolder(Holder* holder)
{
    holders_.erase(holder);
}

void ClientBudget::tellHolders(const std::string& account, size_t bytes)
{
    // Beyond its own share, it waits for its own account, not for the holders.
    if (!fitsShare(account, bytes))
        return;
    // Holders only note the call, so none leaves the map meanwhile.
    for (const auto& [holder, holder_account] : holders_)
    {
        if (holder_account != account)
            holder->onBudgetWanted();
    }
}

void ClientBudget::give(const std::string& account, size_t bytes)
{
    if (!bytes)
        return;

    auto it = used_by_account_.find(account);
    DCHECK(it != used_by_account_.end() && it->second >= bytes && used_ >= bytes);
    if (it == used_by_account_.end())
        return;

    bytes = std::min({ bytes, it->second, used_ });
    used_ -= bytes;
    it->second -= bytes;
    if (!it->second)
        used_by_account_.erase(it);

    grantWaiters();
    forgetTurnsWhenIdle();
}

void ClientBudget::cancel(Waiter* waiter)
{
    auto it = std::find_if(waiters_.begin(), waiters_.end(),
                           [waiter](const Request& request) { return request.waiter == waiter; });
    if (it == waiters_.end())
        return;
    waiters_.erase(it);
    // One that waited for the whole budget may have held back those behind it.
    grantWaiters();
    forgetTurnsWhenIdle();
}

bool ClientBudget::isWantedBeyond(const std::string& account) const
{
    return std::any_of(waiters_.begin(), waiters_.end(), [&](const Request& request)
    {
        return request.account != account && fitsShare(request.account, request.bytes);
    });
}

size_t ClientBudget::usedBy(const std::string& account) const
{
    auto it = used_by_account_.find(account);
    return it == used_by_account_.end() ? 0 : it->second;
}

// static
void ClientBudget::setServiceLimitsForTesting(size_t capacity, size_t account_share)
{
    ClientBudget& budget = service();
    budget.capacity_ = capacity ? capacity : kCapacity;
    budget.account_share_ = account_share ? account_share : kAccountShare;
}

// A message larger than a limit goes when nothing else is held under it.
bool ClientBudget::fitsCapacity(size_t bytes) const
{
    return !used_ || used_ + bytes <= capacity_;
}

bool ClientBudget::fitsShare(const std::string& account, size_t bytes) const
{
    const size_t account_used = usedBy(account);
    return !account_used || account_used + bytes <= account_share_;
}

bool ClientBudget::fits(const std::string& account, size_t bytes) const
{
    return fitsCapacity(bytes) && fitsShare(account, bytes);
}

void ClientBudget::add(const std::string& account, size_t bytes)
{
    used_ += bytes;
    used_by_account_[account] += bytes;
    ++turns_by_account_[account];
    // The account's other waiters go behind those of accounts that have had fewer turns.
    std::stable_sort(waiters_.begin(), waiters_.end(), [this](const Request& a, const Request& b)
    {
        return rankOf(a.line, a.account) < rankOf(b.line, b.account);
    });
}

std::pair<ClientBudget::Line, size_t> ClientBudget::rankOf(Line line,
                                                           const std::string& account) const
{
    return { line, turnsOf(account) };
}

size_t ClientBudget::turnsOf(const std::string& account) const
{
    auto it = turns_by_account_.find(account);
    return it == turns_by_account_.end() ? 0 : it->second;
}

void ClientBudget::forgetTurnsWhenIdle()
{
    if (!used_ && waiters_.empty())
        turns_by_account_.clear();
}

void ClientBudget::grantWaiters()
{
    // A waiter's answer may give or take again: the outer call goes on from the front.
    if (granting_)
        return;
    granting_ = true;

    auto it = waiters_.begin();
    while (it != waiters_.end())
    {
        if (!fitsCapacity(it->bytes))
            break;
        if (!fits(it->account, it->bytes))
        {
            ++it;
            continue;
        }

        const Request request = std::move(*it);
        const auto place = it - waiters_.begin();
        waiters_.erase(it);
        add(request.account, request.bytes);
        LOG(INFO) << "Budget: " << request.bytes << " bytes for '" << request.account << "' after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - request.since).count()
                  << " ms, place " << place + 1 << " of " << waiters_.size() + 1 << ", turn "
                  << turnsOf(request.account);
        request.waiter->onBudgetGranted();
        it = waiters_.begin();
    }

    granting_ = false;
}

} // namespace host
