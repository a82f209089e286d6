/*
 * Answers the platform's HTTP requests on the loopback address, from demo data overlaid with the
 * run-time state in shared_. A request enters Handle, which tries a pending test refusal, the
 * route table and then the other handlers in a fixed order, ending in a 404. Routed handlers
 * return the JSON body and get a pointer through which they can change the HTTP status; a failed
 * login is told in the body's error field instead. Calls under /control/ let tests drive the chat
 * service. Once the response is filled, Handle writes one journal line.
 */
#include "tools/platformserver/webservice.h"

#include "tools/platformserver/chatservice.h"
#include "tools/platformserver/webreply.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>

namespace platform_web {

using platform_demo::DemoData;
using platform_demo::Room;

namespace {

// The request record is cleared whole, not trimmed, once it holds more than this many, so code
// that inspects it must allow for it starting again from nothing.
constexpr int kKeepRequests = 1000;

QString Str(const std::string& s)
{
    return QString::fromStdString(s);
}

// Calls itself for child zones, so the JSON nests as deep as the zone tree. A zone without an
// image gets an empty string, not the bare base address, and a leaf has no children key at all.
QJsonArray ZoneArray(const std::vector<platform_demo::Zone>& zones, const QString& base)
{
    QJsonArray out;
    for (const platform_demo::Zone& z : zones) {
        QJsonObject o { { "id", z.id }, { "name", Str(z.name) }, { "type", Str(z.type) },
                        { "image_url", z.image.empty() ? QString() : base + Str(z.image) } };
        if (!z.children.empty())
            o.insert("children", ZoneArray(z.children, base));
        out.append(o);
    }
    return out;
}

QByteArray Page(const QString& title, const QString& path)
{
    // Both texts are put in by one arg call, so a %2 inside the title is not expanded in turn.
    // They are escaped because the path comes from the request and would otherwise be read as
    // markup.
    const QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
        "<style>body{font-family:sans-serif;background:#f4f6fb;color:#333;margin:0}"
        "header{background:linear-gradient(90deg,#6a5af9,#d66efd);color:#fff;padding:18px 24px;font-size:22px}"
        "main{padding:24px}p{color:#777}</style></head>"
        "<body><header>%1</header><main><p>本地演示平台页面</p><p>%2</p></main></body></html>")
        .arg(title.toHtmlEscaped(), path.toHtmlEscaped());
    return html.toUtf8();
}

} // namespace

WebService::WebService(const DemoData& demo, platform_demo::SharedState& shared, platform_chat::ChatService* chat,
                       const QString& dataDir)
    : demo_(demo)
    , shared_(shared)
    , chat_(chat)
    , pictures_(demo, dataDir)
    , members_(demo, shared.Profiles())
    , roomMgr_(demo, shared)
{
    // The managers are in place before the server can take a request. Seed ignores repeats, so
    // another service on the same shared state does not undo run-time changes.
    shared_.Staff().Seed(demo_);
    // These are exact matches, tails included: /open/resource/level/wnd/1 is not found here and
    // falls through to the later branches of Handle. Calls known by a prefix are tested there
    // instead.
    routes_ = {
        { "/open/resource/gift/pc-gifts/1", &WebService::OnGifts },
        { "/open/resource/level/wnd/0", &WebService::OnLevels },
        { "/open/resource/garage/android/0", &WebService::OnCars },
        { "/open/room/categories", &WebService::OnCategories },
        { "/open/room/sites", &WebService::OnSites },
        { "/open/room/favoriteList", &WebService::OnFavouriteList },
        { "/open/room/favorite", &WebService::OnFavourite },
        { "/open/room/batch/pc", &WebService::OnRoomBatch },
        { "/open/room/blacklist/save", &WebService::OnBlacklistSave },
        { "/open/consume/exchange", &WebService::OnExchange },
    };
    // The lambda keeps this, so the service must not move to another address while server_ can
    // call it.
    server_.SetHandler([this](const WebRequest& request, WebResponse* response) {
        return Handle(request, response);
    });
}

bool WebService::Start(quint16 port)
{
    // Listens on loopback only, so other machines cannot connect. Port 0 lets the system choose a
    // free port, which Port then reports. False means the server could not listen, for example
    // because the port is taken.
    return server_.listen(QHostAddress::LocalHost, port);
}

void WebService::Stop()
{
    server_.close();
}

quint16 WebService::Port() const
{
    return server_.serverPort();
}

QString WebService::BaseUrl() const
{
    return server_.BaseUrl();
}

QString WebService::Abs(const std::string& path) const
{
    return BaseUrl() + Str(path);
}

bool WebService::Handle(const WebRequest& request, WebResponse* response)
{
    // The test web server records every request; a long demo run keeps only the recent ones.
    if (server_.Requests().size() > kKeepRequests)
        server_.ClearRequests();
    // Set first, so a branch that says nothing about the status answers 200.
    response->status = 200;
    auto route = routes_.find(request.path);
    // The refusal is asked for before the routes, so a test can make a routed call fail too. The
    // order further down matters as well: roomMgr_ answers /control/room and /control/refuse,
    // which the general /control/ branch would turn into a 404 if it came first.
    if (roomMgr_.TakeRefusal(request, response)) {
        // a test asked for this call to fail
    } else if (route != routes_.end()) {
        response->contentType = "application/json; charset=utf-8";
        response->body = (this->*(route->second))(request, &response->status);
    } else if (request.path.startsWith("/open/room/management/set/")) {
        response->contentType = "application/json; charset=utf-8";
        response->body = OnManagerSet(request, &response->status);
    } else if (roomMgr_.Handle(request, BaseUrl(), response)) {
        // a room management call
    } else if (members_.Handle(request, BaseUrl(), response)) {
        // a member call or an uploaded picture
    } else if (request.path == "/media/publish") {
        // nginx's publish check: the stream name and the publish address's query fields.
        const QUrlQuery q = Params(request);
        // nginx goes by the status alone: a 2xx lets the stream start and a 403 drops the
        // publisher. The body is only for people reading along.
        const bool ok = chat_->CheckPublish(Field(q, "name").toStdString(), Field(q, "hwSecret").toStdString(),
                                            Field(q, "hwTime").toStdString());
        response->status = ok ? 200 : 403;
        response->contentType = "text/plain";
        response->body = ok ? "ok" : "refused";
    } else if (request.path.startsWith("/control/")) {
        response->contentType = "application/json; charset=utf-8";
        response->body = OnControl(request, &response->status);
    } else if (pictures_.Get(request.path, &response->body, &response->contentType)) {
        // served
    } else if (ToolbarPage(request, response)) {
        // a page of the room's tool bars
    } else if (request.path.startsWith("/home/") || request.path.startsWith("/game") || request.path == "/") {
        // The /game prefix has no closing slash, so /game, /games and /game/1 all end here unless
        // an earlier branch took them.
        response->contentType = "text/html; charset=utf-8";
        response->body = Page(QStringLiteral("Pelago直播"), QString::fromUtf8(request.path));
    } else {
        response->status = 404;
        response->contentType = "application/json; charset=utf-8";
        response->body = Fail(404, "not found");
    }
    // Written after the branches so that the line carries the final status. Without a journal set,
    // nothing is logged.
    if (journal_)
        journal_(QStringLiteral("web %1 %2 -> %3")
                     .arg(QString::fromLatin1(request.method), roomMgr_.MaskedPath(request.path))
                     .arg(response->status)
                     .toStdString());
    // The 404 counts as an answer too, so the result is true for every request.
    return true;
}

QByteArray WebService::GiftList() const
{
    QJsonArray list;
    for (const platform_demo::Gift& g : demo_.Gifts()) {
        // The effect address is built only for gifts that have one; the others carry an empty
        // string, which a reader can tell from an address.
        list.append(QJsonObject { { "id", g.id }, { "name", Str(g.name) }, { "price", g.price }, { "sort", g.sort },
                                  { "category", Str(g.category) }, { "icon", Abs(DemoData::GiftIconPath(g.id)) },
                                  { "gif", Abs(DemoData::GiftGifPath(g.id)) },
                                  { "effect", g.effect ? Abs(DemoData::GiftEffectPath(g.id)) : QString() } });
    }
    return Ok(list);
}

QByteArray WebService::LevelConfig() const
{
    QJsonArray list;
    for (const platform_demo::Level& l : demo_.Levels()) {
        list.append(QJsonObject { { "role", l.role }, { "level", l.level }, { "room_limit", l.roomLimit },
                                  { "name", Str(l.name) }, { "icon", Abs(DemoData::LevelIconPath(l.role, l.level)) },
                                  { "effect", "" } });
    }
    return Ok(QJsonObject { { "version", demo_.LevelVersion() }, { "list", list } });
}

QByteArray WebService::CarConfig() const
{
    QJsonArray list;
    for (const platform_demo::Car& c : demo_.Cars()) {
        list.append(QJsonObject { { "id", c.id }, { "name", Str(c.name) }, { "icon", Abs(DemoData::CarIconPath(c.id)) },
                                  { "effect", Abs(DemoData::CarEffectPath(c.id)) } });
    }
    // The cars go out under the key gifts, while LevelConfig uses list for its entries.
    return Ok(QJsonObject { { "version", demo_.CarVersion() }, { "gifts", list } });
}

QByteArray WebService::Categories() const
{
    return Ok(ZoneArray(demo_.Zones(), BaseUrl()));
}

QJsonObject WebService::RoomCard(const Room& room) const
{
    // Name and thumbnail come from the room settings, so an owner's change shows in the lists at
    // once. The online figure adds real clients to the demo number: 120 and 3 inside give 123.
    return { { "serial", room.id }, { "name", Str(shared_.Rooms().NameOf(room)) },
             { "online", room.online + shared_.ClientsInRoom(room.id) },
             { "thumb", Abs(shared_.Rooms().ThumbOf(room)) } };
}

QByteArray WebService::Sites(const QString& categoryId, const QString& keyword) const
{
    QJsonArray list;
    int total = 0;
    for (const Room& r : demo_.Rooms()) {
        const QJsonObject card = RoomCard(r);
        // Added up before the filters, so total_online covers all rooms even when the list holds
        // only a few.
        total += card.value("online").toInt();
        // An empty category lets every room through. Otherwise ids are compared as text, so "07"
        // does not match zone 7.
        bool inZone = categoryId.isEmpty();
        for (int z : r.zones)
            inZone = inZone || QString::number(z) == categoryId;
        // The keyword may be part of the current name, in either case, or part of the room number:
        // 12 finds room 3125.
        const bool named = keyword.isEmpty() || card.value("name").toString().contains(keyword, Qt::CaseInsensitive) ||
            QString::number(r.id).contains(keyword);
        if (inZone && named)
            list.append(card);
    }
    return Ok(QJsonObject { { "list", list }, { "total_online", total } });
}

QByteArray WebService::RoomBatch() const
{
    QJsonArray list;
    for (const Room& r : demo_.Rooms()) {
        platform_demo::RoomProfile p;
        // The id comes from the demo rooms themselves, so the result is not tested. p is new on
        // each turn, so no text carries over from the room before.
        shared_.Rooms().Get(demo_, r.id, &p);
        list.append(QJsonObject { { "serial", r.id }, { "notice", Str(p.notice) }, { "greetings", Str(p.greetings) } });
    }
    return Ok(list);
}

QByteArray WebService::OnSites(const WebRequest& request, int*)
{
    const QUrlQuery q = Params(request);
    return Sites(Field(q, "category_id"), Field(q, "keyword"));
}

const platform_demo::Account* WebService::Authenticate(const QUrlQuery& form) const
{
    // The uuid picks the account, but the password is checked by the profile store, because it may
    // have been changed at run time. An unknown uuid and a wrong password both give null, so
    // callers cannot tell them apart.
    const platform_demo::Account* a = demo_.FindLoginByUuid(Field(form, "uuid").toStdString());
    return a && shared_.Profiles().PasswordMatches(*a, Field(form, "password").toStdString()) ? a : nullptr;
}

QByteArray WebService::OnFavouriteList(const WebRequest& request, int*)
{
    const platform_demo::Account* a = Authenticate(Params(request));
    if (!a)
        return Fail(401, QStringLiteral("登录已失效"));
    QJsonArray list;
    for (int roomid : shared_.Favourites(a->userid)) {
        // A stored id that the demo data does not know is passed over, as RoomCard needs a Room.
        if (const Room* r = demo_.FindRoom(roomid))
            list.append(QJsonObject { { "room", RoomCard(*r) } });
    }
    return Ok(list);
}

QByteArray WebService::OnFavourite(const WebRequest& request, int*)
{
    const QUrlQuery form = Params(request);
    const platform_demo::Account* a = Authenticate(form);
    if (!a)
        return Fail(401, QStringLiteral("登录已失效"));
    const int roomid = Field(form, "serial").toInt();
    const QString action = Field(form, "action");
    // Tested before the change because SetFavourite stores any number it is given. A missing or
    // malformed serial reads as 0 and is looked up like any other id.
    if (!demo_.FindRoom(roomid) || (action != "add" && action != "remove"))
        return Fail(400, QStringLiteral("参数错误"));
    shared_.SetFavourite(a->userid, roomid, action == "add");
    return Ok(QJsonObject { { "serial", roomid }, { "action", action } });
}

QByteArray WebService::OnControl(const WebRequest& request, int* status)
{
    const QUrlQuery q = Params(request);
    // sizeof counts the closing zero, hence the minus one: nine characters are cut and
    // /control/kick leaves kick.
    const QByteArray cmd = request.path.mid(int(sizeof("/control/")) - 1);
    // Read before the command is known, as most branches share them. A missing or non-numeric
    // field becomes 0 without an error, so the chat call has to judge it.
    const int room = Field(q, "room").toInt(), user = Field(q, "user").toInt(), to = Field(q, "to").toInt();
    const std::string text = Field(q, "text").toStdString();
    bool ok = false;
    if (cmd == "version") {
        chat_->SetVersionNotice(Field(q, "version").toStdString(), Field(q, "url").toStdString());
        ok = true;
    } else if (cmd == "kick") {
        // Only a missing reason gives 4; an empty one is present and reads as 0.
        ok = chat_->Kick(room, user, q.hasQueryItem("reason") ? Field(q, "reason").toInt() : 4);
    } else if (cmd == "enter") {
        ok = chat_->PlayEnter(room, user);
    } else if (cmd == "leave") {
        ok = chat_->PlayLeave(room, user);
    } else if (cmd == "say") {
        ok = chat_->PlaySay(room, user, to, Field(q, "private") == "1", text);
    } else if (cmd == "notice" || cmd == "speaker") {
        ok = chat_->PlayNotice(room, user, cmd == "speaker", text);
    } else if (cmd == "forward") {
        ok = chat_->PlayForward(room, user, to, text);
    } else if (cmd == "system") {
        ok = chat_->PlaySystemMessage(room, text);
    } else if (cmd == "talker") {
        chat_->StartTalker(room, user, Field(q, "interval").toInt());
        ok = true;
    } else if (cmd == "token-lifetime") {
        // toInt reports through ok, which tells a real 0 from text that is no number. Negative
        // values must be stopped before the cast, where -1 would become 4294967295.
        const int seconds = Field(q, "seconds").toInt(&ok);
        ok = ok && seconds >= 0;
        if (ok)
            chat_->SetTokenLifetime(uint32_t(seconds));
    } else if (cmd == "publish-refuse") {
        // Anything but 0 switches the refusal on, a missing field included; the private, anonymous
        // and isall flags need exactly 1.
        chat_->SetPublishRefused(Field(q, "on") != "0");
        ok = true;
    } else if (cmd == "invite") {
        ok = chat_->PlayInvite(room, user, to, Field(q, "index").toInt());
    } else if (cmd == "mic") {
        ok = chat_->PlayMic(room, user, Field(q, "index").toInt());
    } else if (cmd == "gift") {
        ok = chat_->PlayGift(room, user, to, Field(q, "gift").toInt(), Field(q, "count").toInt(),
                             Field(q, "anonymous") == "1");
    } else if (cmd == "lottery") {
        ok = chat_->PlayLottery(room, user, to, Field(q, "gift").toInt(), Field(q, "multiple").toInt(),
                                Field(q, "anonymous") == "1");
    } else if (cmd == "draws") {
        // Empty parts are skipped, so "5,,20" gives 5 and 20, while a part that is no number
        // becomes 0. Without the field an empty list is set.
        std::vector<int> multiples;
        for (const QString& part : Field(q, "multiples").split(QLatin1Char(','), Qt::SkipEmptyParts))
            multiples.push_back(part.toInt());
        chat_->SetNextDraws(multiples);
        ok = true;
    } else if (cmd == "redpacket") {
        ok = chat_->PlaySendRedPacket(room, user, Field(q, "total").toInt(), Field(q, "quantity").toInt(),
                                      Field(q, "isall") == "1");
    } else if (cmd == "grab") {
        // Without a token the latest red packet is meant, so a test need not know its number.
        const int token = q.hasQueryItem("token") ? Field(q, "token").toInt() : chat_->LastRedPacketToken();
        ok = chat_->PlayRobRedPacket(room, user, token);
    } else if (cmd == "media-restart") {
        // down: milliseconds the server stays away before it starts again.
        ok = mediaRestart_ && mediaRestart_(qBound(0, Field(q, "down").toInt(), 60000));
    } else if (cmd == "chat-restart") {
        // With no restart callback set the answer is "not done". The pause is held to one minute:
        // 90000 becomes 60000 and -5 becomes 0.
        ok = chatRestart_ && chatRestart_(qBound(0, Field(q, "down").toInt(), 60000));
    } else if (cmd == "crowd") {
        // This call answers with the ids it added, so it returns on its own and does not reach the
        // shared ending.
        std::vector<int> ids;
        if (!chat_->AddCrowd(room, Field(q, "count").toInt(), &ids))
            return Fail(1, "not done");
        QJsonArray added;
        for (int id : ids)
            added.append(id);
        return Ok(added);
    } else if (cmd == "siege") {
        ok = chat_->PlaySiege(room, Field(q, "king").toInt(), Field(q, "queen").toInt());
    } else if (cmd == "nickname") {
        ok = chat_->PlayNickname(room, user, text);
    } else if (cmd == "members") {
        // What a member list of the room carries now: id, nickname, admin level, microphone.
        QJsonArray members;
        // The admin level passes through int8_t to get its sign back: a byte of 255 goes out as
        // -1.
        for (const testresp::WireUser& u : chat_->MemberRecords(room))
            members.append(QJsonObject{{"id", int(u.userid)}, {"nickname", QString::fromStdString(u.nickname)},
                                       {"admin", int(int8_t(u.admin))}, {"mic", int(u.mic)}});
        return Ok(members);
    } else if (cmd == "clients") {
        QJsonArray ids;
        for (int id : chat_->ClientsInRoom(room))
            ids.append(id);
        return Ok(ids);
    } else {
        *status = 404;
        // Only an unknown command changes the HTTP status here; a known one that failed still
        // answers 200, with error 1 in the body.
        return Fail(404, "unknown control call");
    }
    // Success without a result carries data as null.
    return ok ? Ok(QJsonValue()) : Fail(1, "not done");
}

} // namespace platform_web
