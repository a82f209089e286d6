/*
 * Balances are made on first use: Entry parses the account's demo texts into balances_ under its
 * user id, and from then on only the map counts. Each public method holds the mutex around both
 * its check and its change, so no other thread can spend the same coins in between.
 */
#include "tools/platformserver/wallet.h"

#include <cstdlib>

namespace platform_demo {

namespace {
int64_t Parse(const std::string& text)
{
    // An empty or non-numeric text gives 0.
    return std::strtoll(text.c_str(), nullptr, 10);
}
} // namespace

Wallet::Balance& Wallet::Entry(const Account& account) const
{
    auto found = balances_.find(account.userid);
    if (found == balances_.end())
        found = balances_.emplace(account.userid, Balance { Parse(account.nk), Parse(account.nb) }).first;
    return found->second;
}

Wallet::Balance Wallet::Of(const Account& account) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Entry(account);
}

bool Wallet::Debit(const Account& account, int64_t coins)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Balance& b = Entry(account);
    // A negative amount is refused, since subtracting it would add coins.
    if (coins < 0 || b.coins < coins)
        return false;
    b.coins -= coins;
    return true;
}

void Wallet::Credit(const Account& account, int64_t coins, int64_t points)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Balance& b = Entry(account);
    b.coins += coins;
    b.points += points;
}

bool Wallet::Exchange(const Account& account, int64_t points, int64_t rate)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Balance& b = Entry(account);
    // Zero and negative points are refused too. At rate 2, 30 points add 60 coins.
    if (points < 1 || b.points < points)
        return false;
    b.points -= points;
    b.coins += points * rate;
    return true;
}

void Wallet::Set(const Account& account, const Balance& balance)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Entry(account) = balance;
}

} // namespace platform_demo
