/*
 * Answers the room management requests of the web side. Handle picks a handler by path and method,
 * and the handler returns a JSON body that carries success or a failure code, while the HTTP
 * status stays 200. Handlers that change a room first pass Owner, which checks the login, the room
 * and the ownership. Profile changes then load the whole RoomProfile, alter the copy and store it
 * back, while manager and blacklist changes go to Staff(). TakeRefusal must be asked before
 * Handle, because Handle only records refusals and does not apply them.
 */
#include "tools/platformserver/roommgrservice.h"

#include "tools/platformserver/webreply.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace platform_web {

using platform_demo::Account;
using platform_demo::RoomProfile;

namespace {

constexpr int kMaxName = 32;     // characters
constexpr int kMaxText = 500;    // characters of a notice or greeting
constexpr int kMaxPassword = 16; // bytes of a room password

std::string Str(const QString& text)
{
    return text.toStdString();
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Path segments after a prefix ("/open/room/notice/" -> {"<uuid>", "10001"}), decoded.
QStringList Segments(const QByteArray& path, const char* prefix)
{
    // The split comes before the decoding, so an encoded slash stays inside its segment. Empty
    // segments are kept: a trailing slash adds one, and callers that expect exactly two then
    // reject the path.
    QStringList out;
    for (const QByteArray& part : path.mid(int(qstrlen(prefix))).split('/'))
        out << QUrl::fromPercentEncoding(part);
    return out;
}

// Everything after the prefix must be the number: "10001" gives 10001, while "10001/x" or an empty
// rest gives 0.
int RoomIdOf(const QByteArray& path, const char* prefix)
{
    bool ok = false;
    const int id = path.mid(int(qstrlen(prefix))).toInt(&ok);
    return ok ? id : 0;
}

// A body that is not a JSON object gives an empty object, so its fields read as empty strings.
// Owner then refuses the request, since an empty password does not match.
QJsonObject JsonBody(const WebRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A user id typed by the owner: a known user, or 0 for an empty text, -1 otherwise.
int TypedUser(const platform_demo::DemoData& demo, const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    bool ok = false;
    const int id = trimmed.toInt(&ok);
    // With a known user 10001, " 10001 " gives 10001, while "abc" or an unknown number gives -1.
    // Edit needs 0 and -1 apart: an empty vice owner entry is skipped, a wrong one is an error.
    return ok && demo.FindUser(id) ? id : -1;
}

} // namespace

RoomMgrService::RoomMgrService(const platform_demo::DemoData& demo, platform_demo::SharedState& shared)
    : demo_(demo)
    , shared_(shared)
{
}

// The journal is optional; without one the line is dropped.
void RoomMgrService::Note(const std::string& line) const
{
    if (journal_)
        journal_(line);
}

QString RoomMgrService::MaskedPath(const QByteArray& path) const
{
    QStringList parts = QString::fromUtf8(path).split(QLatin1Char('/'));
    for (QString& part : parts) {
        if (demo_.FindLoginByUuid(Str(QUrl::fromPercentEncoding(part.toUtf8()))))
            part = QStringLiteral("***");
    }
    return parts.join(QLatin1Char('/'));
}

bool RoomMgrService::TakeRefusal(const WebRequest& request, WebResponse* response)
{
    // Erasing the entry uses the refusal up: the first request for exactly this path fails and the
    // next one goes through. Control paths are tested first, so they can be neither refused nor
    // use up an entry.
    if (request.path.startsWith("/control/") || !refusals_.erase(request.path))
        return false;
    response->status = 200;
    response->contentType = "application/json; charset=utf-8";
    response->body = Fail(9, QStringLiteral("服务器拒绝"));
    Note("refused " + Str(MaskedPath(request.path)));
    return true;
}

// Returns false for a path or method it does not know and leaves the response untouched, so the
// caller can try elsewhere. The two control paths accept any method.
bool RoomMgrService::Handle(const WebRequest& request, const QString& base, WebResponse* response)
{
    const QByteArray& path = request.path;
    const bool get = request.method == "GET", post = request.method == "POST";
    QByteArray body;
    if (path.startsWith("/open/room/wnd/detail/") && get) {
        body = Detail(RoomIdOf(path, "/open/room/wnd/detail/"), base);
    } else if (path.startsWith("/open/room/wnd/edit/") && post) {
        body = Edit(RoomIdOf(path, "/open/room/wnd/edit/"), request);
    } else if (path.startsWith("/open/room/wnd/preferences/") && (get || post)) {
        const int roomid = RoomIdOf(path, "/open/room/wnd/preferences/");
        body = get ? Preferences(roomid) : SavePreferences(roomid, request);
    } else if (path == "/open/room/notice/notice" && post) {
        // The exact paths for saving share their prefix with the reading paths further down; the
        // method keeps them apart.
        body = SaveText(request, true);
    } else if (path == "/open/room/greetings/greetings" && post) {
        body = SaveText(request, false);
    } else if ((path.startsWith("/open/room/notice/") || path.startsWith("/open/room/greetings/")) && get) {
        const bool notice = path.startsWith("/open/room/notice/");
        const QStringList parts = Segments(path, notice ? "/open/room/notice/" : "/open/room/greetings/");
        // The room is the second of two segments, as in <uuid>/10001. Any other count is looked up
        // as room 0.
        body = Text(parts.size() == 2 ? parts[1].toInt() : 0, notice);
    } else if (path.startsWith("/open/room/management/list/") && post) {
        body = Managers(RoomIdOf(path, "/open/room/management/list/"), request);
    } else if (path.startsWith("/open/room/management/cancel/") && post) {
        body = CancelManager(RoomIdOf(path, "/open/room/management/cancel/"), request);
    } else if (path == "/open/room/blacklist/delete" && post) {
        body = DeleteBlacklist(request);
    } else if (path.startsWith("/open/room/blacklist/") && get && Params(request).queryItemValue("action") == "list") {
        // Reached only with action=list; a GET below this prefix with another action matches no
        // later branch and ends in the final false.
        const QStringList parts = Segments(path, "/open/room/blacklist/");
        body = parts.size() == 2 ? Blacklist(parts[0], parts[1].toInt()) : Fail(400, QStringLiteral("参数错误"));
    } else if (path == "/open/group/manage/avatar" && post) {
        body = SaveAvatar(request, base);
    } else if (path == "/control/room") {
        body = ControlRoom(Field(Params(request), "room").toInt(), base);
    } else if (path == "/control/refuse") {
        const QString target = Field(Params(request), "path");
        refusals_.insert(target.toUtf8());
        body = Ok(QJsonValue());
    } else {
        return false;
    }
    response->status = 200;
    response->contentType = "application/json; charset=utf-8";
    response->body = body;
    return true;
}

// Returns the account when it may change the room, otherwise null with *refusal filled for the
// caller to send back. The checks run in a fixed order: login 401, room 400, ownership 403, so a
// caller without a valid login does not learn whether the room exists. Success also proves that
// the demo data has the room, which is why the saving handlers do not test the result of their
// later Rooms().Get.
const Account* RoomMgrService::Owner(const QString& uuid, const QString& password, int roomid,
                                     QByteArray* refusal) const
{
    const Account* account = demo_.FindLoginByUuid(Str(uuid));
    if (!account || !shared_.Profiles().PasswordMatches(*account, Str(password))) {
        *refusal = Fail(401, QStringLiteral("登录已失效"));
        return nullptr;
    }
    const platform_demo::Room* room = demo_.FindRoom(roomid);
    if (!room) {
        *refusal = Fail(400, QStringLiteral("没有该房间号"));
        return nullptr;
    }
    // The owner is asked from Rooms(), since Edit can hand a room to another user.
    if (shared_.Rooms().OwnerOf(*room) != account->userid) {
        *refusal = Fail(403, QStringLiteral("只有室主可以修改房间"));
        Note("room change refused " + std::to_string(account->userid) + " room " + std::to_string(roomid));
        return nullptr;
    }
    return account;
}

QJsonObject RoomMgrService::RoomJson(int roomid, const QString& base) const
{
    RoomProfile p;
    // The empty object stands for an unknown room, and Detail and ControlRoom test for it. A found
    // room has its four keys even when their values are empty.
    if (!shared_.Rooms().Get(demo_, roomid, &p))
        return QJsonObject();
    QJsonArray vice;
    for (int id : p.viceOwners)
        vice.append(id);
    // The thumb is stored as a path without the server's base address, which is put in front on
    // reading. An unset thumb stays empty instead of turning into the bare base address.
    return {{"name", Q(p.name)}, {"owner", p.owner}, {"sub_owners", vice},
            {"thumb", p.thumb.empty() ? QString() : base + Q(p.thumb)}};
}

QByteArray RoomMgrService::Detail(int roomid, const QString& base) const
{
    const QJsonObject room = RoomJson(roomid, base);
    return room.isEmpty() ? Fail(400, QStringLiteral("没有该房间号")) : Ok(room);
}

QByteArray RoomMgrService::Edit(int roomid, const WebRequest& request)
{
    const QJsonObject top = JsonBody(request);
    QByteArray refusal;
    const Account* owner = Owner(top.value("uuid").toString(), top.value("password").toString(), roomid, &refusal);
    if (!owner)
        return refusal;
    // Loaded in full because Set takes a whole profile: notice, greeting, preferences and thumb
    // must be carried over. The changes stay in this copy until every check has passed, so a
    // refused edit alters nothing.
    RoomProfile p;
    shared_.Rooms().Get(demo_, roomid, &p);
    const QString name = top.value("name").toString().trimmed();
    if (name.isEmpty() || name.size() > kMaxName)
        return Fail(2, QStringLiteral("房间名称无效"));
    // The ids must arrive as JSON strings. For a JSON number toString() gives an empty text,
    // TypedUser makes that 0, and the test below refuses it together with -1.
    const int newOwner = TypedUser(demo_, top.value("owner").toString());
    if (newOwner <= 0)
        return Fail(3, QStringLiteral("室主号码无效"));
    std::vector<int> vice;
    for (const QJsonValue& v : top.value("sub_owners").toArray()) {
        const int id = TypedUser(demo_, v.toString());
        if (id < 0 || int(vice.size()) >= platform_demo::RoomSettings::kViceOwners)
            return Fail(4, QStringLiteral("副室号码无效"));
        // Empty entries, the new owner and repeats are dropped without an error. With known users
        // 10001 and 10002, new owner 10001 and the entries "10002", "", "10001", "10002", the list
        // ends as 10002 alone, if the limit leaves space for them.
        if (id > 0 && id != newOwner && std::find(vice.begin(), vice.end(), id) == vice.end())
            vice.push_back(id);
    }
    // Every save names the room password, as the room's boxes hold it: the
    // boxes are never filled, so an empty one keeps the password.
    const QJsonValue roomPassword = top.value("room_password");
    if (!roomPassword.isString())
        return Fail(5, QStringLiteral("bad room_password"));
    // The limit counts UTF-8 bytes, not characters: a Chinese character usually takes 3, so five
    // of them (15 bytes) fit and a sixth (18) does not.
    const QByteArray password = roomPassword.toString().toUtf8();
    if (password.size() > kMaxPassword)
        return Fail(5, QStringLiteral("房间密码太长"));
    // The journal gets the names of the changed fields, not their values, which keeps the room
    // password out of it.
    std::string fields = "name owner sub_owners";
    if (!password.isEmpty()) {
        p.password = password.toStdString();
        fields += " room_password";
    }
    p.name = Str(name);
    p.owner = newOwner;
    p.viceOwners = vice;
    shared_.Rooms().Set(roomid, p);
    Note("room edit " + std::to_string(roomid) + " by " + std::to_string(owner->userid) + ": " + fields);
    return Ok(QJsonValue());
}

QByteArray RoomMgrService::Preferences(int roomid) const
{
    RoomProfile p;
    if (!shared_.Rooms().Get(demo_, roomid, &p))
        return Fail(400, QStringLiteral("没有该房间号"));
    const platform_demo::RoomPreferences& r = p.preferences;
    return Ok(QJsonObject{{"gift_scroll_mode", r.giftScrollMode},
                          {"forbid_public_chat", r.forbidPublicChat},
                          {"forbid_private_chat", r.forbidPrivateChat},
                          {"forbid_notice", r.forbidNotice},
                          {"room_closed", r.roomClosed}});
}

QByteArray RoomMgrService::SavePreferences(int roomid, const WebRequest& request)
{
    const QJsonObject top = JsonBody(request);
    QByteArray refusal;
    const Account* owner = Owner(top.value("uuid").toString(), top.value("password").toString(), roomid, &refusal);
    if (!owner)
        return refusal;
    // The default of -1 makes a missing or non-numeric mode fail the range check instead of
    // passing as mode 0.
    const int mode = top.value("gift_scroll_mode").toInt(-1);
    if (mode < 0 || mode > 3)
        return Fail(2, QStringLiteral("参数错误"));
    RoomProfile p;
    shared_.Rooms().Get(demo_, roomid, &p);
    // The values are matched by position, so their order must follow the members of
    // RoomPreferences; the compiler would not notice two swapped flags. All five are replaced on
    // every save, and a flag that is missing or not a JSON boolean becomes false.
    p.preferences = {mode, top.value("forbid_public_chat").toBool(), top.value("forbid_private_chat").toBool(),
                     top.value("forbid_notice").toBool(), top.value("room_closed").toBool()};
    shared_.Rooms().Set(roomid, p);
    Note("room preferences " + std::to_string(roomid) + " by " + std::to_string(owner->userid) +
         ": gift_scroll_mode forbid_public_chat forbid_private_chat forbid_notice room_closed");
    return Ok(QJsonValue());
}

QByteArray RoomMgrService::Text(int roomid, bool notice) const
{
    RoomProfile p;
    if (!shared_.Rooms().Get(demo_, roomid, &p))
        return Fail(400, QStringLiteral("没有该房间号"));
    return Ok(QJsonObject{{"content", Q(notice ? p.notice : p.greetings)}});
}

QByteArray RoomMgrService::SaveText(const WebRequest& request, bool notice)
{
    // The notice comes as JSON, the greeting as a form.
    const QJsonObject top = JsonBody(request);
    const QUrlQuery form = Params(request);
    // One reader for both formats, so the steps below are the same for notice and greeting. In the
    // JSON form "serial" has to be a string, since a number would read as an empty text and give
    // room 0.
    auto value = [&](const char* key) { return notice ? top.value(key).toString() : Field(form, key); };
    const int roomid = value("serial").toInt();
    QByteArray refusal;
    const Account* owner = Owner(value("uuid"), value("password"), roomid, &refusal);
    if (!owner)
        return refusal;
    const QString content = value("content");
    // Only the upper length is checked: an empty content is accepted and clears the text.
    if (content.size() > kMaxText)
        return Fail(2, QStringLiteral("内容太长"));
    RoomProfile p;
    shared_.Rooms().Get(demo_, roomid, &p);
    (notice ? p.notice : p.greetings) = Str(content);
    shared_.Rooms().Set(roomid, p);
    Note(std::string(notice ? "room notice " : "room greeting ") + std::to_string(roomid) + " by " +
         std::to_string(owner->userid) + ": content");
    return Ok(QJsonValue());
}

QByteArray RoomMgrService::Managers(int roomid, const WebRequest& request)
{
    const QUrlQuery form = Params(request);
    QByteArray refusal;
    if (!Owner(Field(form, "uuid"), Field(form, "password"), roomid, &refusal))
        return refusal;
    QJsonArray list;
    // A manager whom the demo data does not know stays in the list with an empty nickname, so the
    // owner can still see and cancel the entry. Known ones show the nickname last set, not the
    // demo one.
    for (int id : shared_.Staff().Managers(roomid)) {
        const Account* a = demo_.FindUser(id);
        list.append(QJsonObject{{"account", QString::number(id)},
                                {"nickname", a ? Q(shared_.Profiles().NicknameOf(*a)) : QString()}});
    }
    Note("manager list " + std::to_string(roomid));
    return Ok(list);
}

QByteArray RoomMgrService::Blacklist(const QString& uuid, int roomid)
{
    // This call carries the uuid only: it must be the owner's.
    const Account* account = demo_.FindLoginByUuid(Str(uuid));
    const platform_demo::Room* room = demo_.FindRoom(roomid);
    // The null tests must come before OwnerOf, which needs the room. Unlike Owner, this gives the
    // same 403 for an unknown uuid, an unknown room and a user who is not the owner.
    if (!account || !room || shared_.Rooms().OwnerOf(*room) != account->userid)
        return Fail(403, QStringLiteral("没有该权限"));
    QJsonArray list;
    for (int id : shared_.Staff().Blacklist(roomid))
        list.append(QString::number(id));
    Note("blacklist list " + std::to_string(roomid));
    return Ok(list);
}

QByteArray RoomMgrService::CancelManager(int roomid, const WebRequest& request)
{
    const QUrlQuery form = Params(request);
    QByteArray refusal;
    const Account* owner = Owner(Field(form, "uuid"), Field(form, "password"), roomid, &refusal);
    if (!owner)
        return refusal;
    // Text that is not a number becomes 0 and is passed on like any id. When RemoveManager returns
    // false the caller gets code 2 and no cancel line is written.
    const int member = Field(form, "account").trimmed().toInt();
    if (!shared_.Staff().RemoveManager(roomid, member))
        return Fail(2, QStringLiteral("不是房间管理员"));
    Note("manager cancel " + std::to_string(member) + " room " + std::to_string(roomid) + " by " +
         std::to_string(owner->userid));
    return Ok(QJsonValue());
}

QByteArray RoomMgrService::DeleteBlacklist(const WebRequest& request)
{
    const QUrlQuery form = Params(request);
    // The room comes from the form field "serial" here, while CancelManager takes it from the
    // path.
    const int roomid = Field(form, "serial").toInt();
    QByteArray refusal;
    const Account* owner = Owner(Field(form, "uuid"), Field(form, "password"), roomid, &refusal);
    if (!owner)
        return refusal;
    const int member = Field(form, "account").trimmed().toInt();
    if (!shared_.Staff().RemoveBlacklist(roomid, member))
        return Fail(2, QStringLiteral("不在黑名单中"));
    Note("blacklist delete " + std::to_string(member) + " room " + std::to_string(roomid) + " by " +
         std::to_string(owner->userid));
    return Ok(QJsonValue());
}

QByteArray RoomMgrService::SaveAvatar(const WebRequest& request, const QString& base)
{
    const QUrlQuery form = Params(request);
    const int roomid = Field(form, "group_id").toInt();
    QByteArray refusal;
    const Account* owner = Owner(Field(form, "uuid"), Field(form, "password"), roomid, &refusal);
    if (!owner)
        return refusal;
    // Only a picture uploaded here: the hall shows it to everybody.
    QString address = Field(form, "group_avatar").trimmed();
    // Turns <base>/fs/oss/a/3.png into /fs/oss/a/3.png, the form under which the picture is
    // stored; an address already in that form passes unchanged. The slash in the comparison makes
    // the base match up to its end, so a longer port number that merely begins with the same
    // digits is not cut.
    if (address.startsWith(base + QLatin1Char('/')))
        address = address.mid(base.size());
    // The bytes are not used. Picture needs somewhere to put them, and its result tells whether
    // the upload exists.
    QByteArray bytes;
    if (!address.startsWith(QLatin1String("/fs/oss/")) || !shared_.Profiles().Picture(Str(address), &bytes))
        return Fail(2, QStringLiteral("图片地址无效"));
    RoomProfile p;
    shared_.Rooms().Get(demo_, roomid, &p);
    // Stored without the base address, because RoomJson adds it on each read.
    p.thumb = Str(address);
    shared_.Rooms().Set(roomid, p);
    Note("room avatar " + std::to_string(roomid) + " by " + std::to_string(owner->userid) + ": group_avatar");
    return Ok(QJsonValue());
}

QByteArray RoomMgrService::ControlRoom(int roomid, const QString& base) const
{
    QJsonObject room = RoomJson(roomid, base);
    RoomProfile p;
    // RoomJson returns only the public part as JSON, so the profile is loaded again for the
    // remaining fields.
    if (room.isEmpty() || !shared_.Rooms().Get(demo_, roomid, &p))
        return Fail(400, QStringLiteral("没有该房间号"));
    const platform_demo::RoomPreferences& r = p.preferences;
    // Tells only whether a password is set, not the password itself.
    room.insert("password_set", !p.password.empty());
    room.insert("notice", Q(p.notice));
    room.insert("greetings", Q(p.greetings));
    room.insert("preferences", QJsonObject{{"gift_scroll_mode", r.giftScrollMode},
                                           {"forbid_public_chat", r.forbidPublicChat},
                                           {"forbid_private_chat", r.forbidPrivateChat},
                                           {"forbid_notice", r.forbidNotice},
                                           {"room_closed", r.roomClosed}});
    // The ids are JSON numbers here, whereas Managers and Blacklist send them as strings.
    QJsonArray managers, blacklist;
    for (int id : shared_.Staff().Managers(roomid))
        managers.append(id);
    for (int id : shared_.Staff().Blacklist(roomid))
        blacklist.append(id);
    room.insert("managers", managers);
    room.insert("blacklist", blacklist);
    return Ok(room);
}

} // namespace platform_web
