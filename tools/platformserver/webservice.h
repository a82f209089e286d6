#pragma once
// The web side of the local platform server, on the test web server: the REST
// calls of the client (gift, level and car resources, zones, room lists and
// search, favourites, the room batch), the pictures they name, simple pages
// for the web windows, and control calls that drive the chat side
// (/control/..., answered in JSON). Runs on the thread that creates it, which
// needs an event loop.

#include "tools/platformserver/demodata.h"
#include "tools/platformserver/memberservice.h"
#include "tools/platformserver/pictures.h"
#include "tools/platformserver/roommgrservice.h"
#include "tools/platformserver/sharedstate.h"
#include "tools/testwebserver/testwebserver.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <map>

namespace platform_chat {
class ChatService;
}

namespace platform_web {

class WebService {
public:
    using Journal = std::function<void(const std::string& line)>;

    WebService(const platform_demo::DemoData& demo, platform_demo::SharedState& shared,
               platform_chat::ChatService* chat, const QString& dataDir);

    // Listens on 127.0.0.1:port (0: a free port).
    bool Start(quint16 port);
    void Stop();
    quint16 Port() const;
    QString BaseUrl() const;
    void SetJournal(Journal journal)
    {
        journal_ = journal;
        members_.SetJournal(journal);
        roomMgr_.SetJournal(std::move(journal));
    }
    // What the control call media-restart runs.
    void SetMediaRestart(std::function<bool(int downMs)> restart) { mediaRestart_ = std::move(restart); }
    // What the control call chat-restart runs.
    void SetChatRestart(std::function<bool(int downMs)> restart) { chatRestart_ = std::move(restart); }

    // The JSON answers, also for tests (base: the address pictures are named under).
    QByteArray GiftList() const;
    QByteArray LevelConfig() const;
    QByteArray CarConfig() const;
    QByteArray Categories() const;
    QByteArray Sites(const QString& categoryId, const QString& keyword) const;
    QByteArray RoomBatch() const;

private:
    using Route = QByteArray (WebService::*)(const WebRequest&, int* status);

    bool Handle(const WebRequest& request, WebResponse* response);
    QJsonObject RoomCard(const platform_demo::Room& room) const;
    QString Abs(const std::string& path) const;
    const platform_demo::Account* Authenticate(const QUrlQuery& form) const;

    QByteArray OnGifts(const WebRequest&, int*) { return GiftList(); }
    QByteArray OnLevels(const WebRequest&, int*) { return LevelConfig(); }
    QByteArray OnCars(const WebRequest&, int*) { return CarConfig(); }
    QByteArray OnCategories(const WebRequest&, int*) { return Categories(); }
    QByteArray OnSites(const WebRequest& request, int* status);
    QByteArray OnFavouriteList(const WebRequest& request, int* status);
    QByteArray OnFavourite(const WebRequest& request, int* status);
    QByteArray OnRoomBatch(const WebRequest&, int*) { return RoomBatch(); }
    QByteArray OnControl(const WebRequest& request, int* status);
    // Owner actions (webservice_staff.cpp): the blacklist and the managers.
    QByteArray OnBlacklistSave(const WebRequest& request, int* status);
    QByteArray OnManagerSet(const WebRequest& request, int* status);
    // The tool-bar pages (webservice_pages.cpp); false for any other address.
    bool ToolbarPage(const WebRequest& request, WebResponse* response) const;
    // Points into coins (webservice_exchange.cpp).
    QByteArray OnExchange(const WebRequest& request, int* status);

    const platform_demo::DemoData& demo_;
    platform_demo::SharedState& shared_;
    platform_chat::ChatService* chat_;
    PictureStore pictures_;
    MemberService members_;
    RoomMgrService roomMgr_; // room management (roommgrservice.cpp)
    TestWebServer server_;
    Journal journal_;
    std::map<QByteArray, Route> routes_;
    std::function<bool(int downMs)> mediaRestart_;
    std::function<bool(int downMs)> chatRestart_;
};

} // namespace platform_web
