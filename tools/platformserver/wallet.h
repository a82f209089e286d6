#pragma once
// Balances of the demo accounts while the platform server runs: coins (nk)
// and points (nb), starting from the demo values. Gifts, red packets,
// lottery wins and the points exchange move them. Thread-safe: the chat
// side and the web side both use it.

#include "tools/platformserver/demodata.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace platform_demo {

class Wallet {
public:
    struct Balance {
        int64_t coins = 0;
        int64_t points = 0;
    };
    Balance Of(const Account& account) const;
    // False (nothing taken) when the coins do not reach.
    bool Debit(const Account& account, int64_t coins);
    void Credit(const Account& account, int64_t coins, int64_t points);
    // Points into coins at `rate` coins per point; false when the points do not reach.
    bool Exchange(const Account& account, int64_t points, int64_t rate);
    // Sets a balance outright (control calls, tests).
    void Set(const Account& account, const Balance& balance);

private:
    Balance& Entry(const Account& account) const; // mutex held
    mutable std::mutex mutex_;
    mutable std::map<int, Balance> balances_;
};

} // namespace platform_demo
