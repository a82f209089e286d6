// Owner actions of the web side: putting a member on a room's blacklist and
// making a member a room manager. Each checks the acting account (uuid and
// password) and its right in that room (22 blacklist, 21 manager); the chat
// side reads the lists for joins and administrator levels.

#include "tools/platformserver/chatwire.h"
#include "tools/platformserver/webreply.h"
#include "tools/platformserver/webservice.h"

namespace platform_web {

namespace {

constexpr int kRightAddManager = 21;
constexpr int kRightAddBlacklist = 22;

// The acting account when it may use `right` in the room, else null with the reply in *refusal.
const platform_demo::Account* Actor(const platform_demo::DemoData& demo, const platform_demo::RoomStaff& staff,
                                           const platform_demo::Account* account, int roomid, int right,
                                           QByteArray* refusal)
{
    if (!account) {
        *refusal = Fail(401, QStringLiteral("登录已失效"));
        return nullptr;
    }
    if (!demo.FindRoom(roomid)) {
        *refusal = Fail(400, QStringLiteral("没有该房间号"));
        return nullptr;
    }
    if (!platform_chat::GrantsRight(demo, right, *account, staff.AdminLevel(demo, roomid, account->userid))) {
        *refusal = Fail(403, QStringLiteral("没有该权限"));
        return nullptr;
    }
    return account;
}

} // namespace

QByteArray WebService::OnBlacklistSave(const WebRequest& request, int*)
{
    const QUrlQuery form = Params(request);
    const int roomid = Field(form, "serial").toInt();
    const int member = Field(form, "account").toInt();
    QByteArray refusal;
    const platform_demo::Account* actor =
        Actor(demo_, shared_.Staff(), Authenticate(form), roomid, kRightAddBlacklist, &refusal);
    if (!actor)
        return refusal;
    if (!demo_.FindUser(member) || member == actor->userid)
        return Fail(400, QStringLiteral("参数错误"));
    shared_.Staff().AddBlacklist(roomid, member);
    if (journal_)
        journal_("blacklist add " + std::to_string(member) + " room " + std::to_string(roomid) + " by " +
                 std::to_string(actor->userid));
    return Ok(QJsonObject { { "serial", roomid }, { "account", member } });
}

QByteArray WebService::OnManagerSet(const WebRequest& request, int*)
{
    const QUrlQuery form = Params(request);
    const int roomid = request.path.mid(int(sizeof("/open/room/management/set/")) - 1).toInt();
    const int member = Field(form, "account").toInt();
    QByteArray refusal;
    const platform_demo::Account* actor =
        Actor(demo_, shared_.Staff(), Authenticate(form), roomid, kRightAddManager, &refusal);
    if (!actor)
        return refusal;
    if (!demo_.FindUser(member) || member == actor->userid || Field(form, "role") != QLatin1String("2"))
        return Fail(400, QStringLiteral("参数错误"));
    shared_.Staff().AddManager(roomid, member);
    if (journal_)
        journal_("manager add " + std::to_string(member) + " room " + std::to_string(roomid) + " by " +
                 std::to_string(actor->userid));
    return Ok(QJsonObject { { "serial", roomid }, { "account", member }, { "role", 2 } });
}

} // namespace platform_web
