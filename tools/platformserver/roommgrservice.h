#pragma once
// The room management calls of the platform's web side: room detail and
// preferences, notice, greeting, managers and blacklist lists and removals,
// and the room picture. Loads answer anyone; every change checks the
// caller's uuid and password and that the caller owns the room. Also two
// control calls for tests: /control/room (the stored room, its password only
// as set or not) and /control/refuse (the next call of a path fails). The
// journal names calls and fields, never a password or uuid. Runs on the web
// server's thread.

#include "tools/platformserver/demodata.h"
#include "tools/platformserver/sharedstate.h"
#include "tools/testwebserver/testwebserver.h"

#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <set>
#include <string>

namespace platform_web {

class RoomMgrService {
public:
    using Journal = std::function<void(const std::string& line)>;

    RoomMgrService(const platform_demo::DemoData& demo, platform_demo::SharedState& shared);
    void SetJournal(Journal journal) { journal_ = std::move(journal); }

    // True when a refusal was asked for this path: the response says so.
    bool TakeRefusal(const WebRequest& request, WebResponse* response);
    // True when the request is one of the calls above; the response is filled.
    // base: the server's own address, that pictures are named under.
    bool Handle(const WebRequest& request, const QString& base, WebResponse* response);
    // A path as a journal line may show it: uuids masked.
    QString MaskedPath(const QByteArray& path) const;

private:
    QByteArray Detail(int roomid, const QString& base) const;
    QByteArray Edit(int roomid, const WebRequest& request);
    QByteArray Preferences(int roomid) const;
    QByteArray SavePreferences(int roomid, const WebRequest& request);
    QByteArray Text(int roomid, bool notice) const;
    QByteArray SaveText(const WebRequest& request, bool notice);
    QByteArray Managers(int roomid, const WebRequest& request);
    QByteArray Blacklist(const QString& uuid, int roomid);
    QByteArray CancelManager(int roomid, const WebRequest& request);
    QByteArray DeleteBlacklist(const WebRequest& request);
    QByteArray SaveAvatar(const WebRequest& request, const QString& base);
    QByteArray ControlRoom(int roomid, const QString& base) const;

    // The owner's account when uuid and password match and the account owns
    // the room; else null with the refusal in *refusal.
    const platform_demo::Account* Owner(const QString& uuid, const QString& password, int roomid,
                                        QByteArray* refusal) const;
    QJsonObject RoomJson(int roomid, const QString& base) const;
    void Note(const std::string& line) const;

    const platform_demo::DemoData& demo_;
    platform_demo::SharedState& shared_;
    Journal journal_;
    std::set<QByteArray> refusals_;
};

} // namespace platform_web
