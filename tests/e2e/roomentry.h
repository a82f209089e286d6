#pragma once
// Logs the program of a run in and enters the room of the hall's first card
// (1001), as a user would: typed into the login dialog, a click on the card.

#include "e2eutil.h"

namespace e2e {

// The main window's id once the account is logged in ("" on failure).
inline QString LogIntoHall(PlatformRun& s, const QString& account)
{
    // The program's own login dialog; a loaded machine may take a while.
    const QString pid = QString::number(s.client.processId());
    if (!waitFor([&] {
            return !xdo({"search", "--onlyvisible", "--pid", pid, "--name", QString::fromUtf8("Pelago直播")}).isEmpty();
        }, 60000))
        return QString();
    // A run may log in more than once (a restarted program): only lines after
    // this call count.
    const QString ok = QStringLiteral("login ok ") + account;
    const int logins = s.serverOutput().count(ok);
    const int refusals = s.serverOutput().count("login refused");
    const int lists = s.serverOutput().count("GET /open/room/sites -> 200");
    const auto loggedIn = [&] { return s.serverOutput().count(ok) > logins; };
    // Keys typed while the fresh dialog settles may be lost: the server then
    // refuses the login and the dialog stays for another try.
    for (int attempt = 1; attempt <= 3 && !loggedIn(); ++attempt) {
        QTest::qWait(500);
        s.login(account, QStringLiteral("123456"));
        waitFor([&] { return loggedIn() || s.serverOutput().count("login refused") >= refusals + attempt; }, 20000);
    }
    if (!loggedIn())
        return QString();
    QString hall;
    waitFor([&] {
        for (const QString& w : xdo({"search", "--onlyvisible", "--pid", pid, "--name", QStringLiteral("Pelago")})
                                    .split('\n'))
            if (!w.isEmpty() && w != s.loginWindow)
                hall = w;
        return !hall.isEmpty();
    }, 60000);
    if (!hall.isEmpty()
        && waitFor([&] { return s.serverOutput().count("GET /open/room/sites -> 200") > lists; }, 20000))
        QTest::qWait(2000); // the cards are drawn
    return hall;
}

// Enters room 1001 from the hall; true once the server took the join.
inline bool EnterFirstRoom(PlatformRun& s, const QString& hall, const QString& account)
{
    const QString joined = QStringLiteral("join %1 room 1001").arg(account);
    for (int attempt = 0; attempt < 3 && !s.serverOutput().contains(joined); ++attempt) {
        xdo({"windowraise", hall});
        clickAt(hall, 360, 200);
        waitFor([&] { return s.serverOutput().contains(joined); }, 10000);
    }
    return s.serverOutput().contains(joined);
}

} // namespace e2e
