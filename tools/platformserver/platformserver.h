#pragma once
// PlatformServer: the local platform (chat server and web server) with its
// demo data, as one object that the program and the tests start and stop.
// Create, start and stop it on a thread with a Qt event loop (the web side
// runs there); the chat side has a thread of its own.

#include "tools/platformserver/chatservice.h"
#include "tools/platformserver/demodata.h"
#include "tools/platformserver/playedpublisher.h"
#include "tools/platformserver/sharedstate.h"
#include "tools/platformserver/webservice.h"
#include "tools/rtmpserver/rtmpserver.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>
#include <string>

struct PlatformOptions {
    quint16 chatPort = 2211;
    quint16 webPort = 8880;
    QString dataDir;          // own demo.json and pictures; empty: the built-in data
    QString versionNotice;    // not empty: a version notice before every login reply
    QString updateUrl;
    int talkerRoom = 0;       // not 0: a played member talks in this room
    int talkerUser = 0;
    int talkerIntervalMs = 5000;
    QVector<QPair<int, int>> crowds; // room, count of generated members
    bool quiet = false;       // no journal lines on standard error
    int mediaPort = -1;       // RTMP media server (nginx) on 127.0.0.1: -1 none, 0 any free port
    int tokenLifetime = -1;   // media token lifetime in seconds; -1: the demo data's
    int pullUser = 0;          // not 0: this user pulls streams through 127.0.0.1:pullPort
    quint16 pullPort = 0;
    int publisherRoom = 0;    // not 0: a played member publishes video on microphone 1 of this room
    int publisherUser = 0;
    QString publisherProgram; // empty: ostra-publisher beside the running program

    // Command-line options (without the program name); false with a reason.
    static bool Parse(const QStringList& args, PlatformOptions* out, QString* error);
    static QString Usage();
};

class PlatformServer {
public:
    explicit PlatformServer(PlatformOptions options);
    ~PlatformServer();

    // Loads the demo data and starts both sides; false with a reason.
    bool Start(QString* error);
    void Stop();

    quint16 ChatPort() const;
    quint16 WebPort() const;
    // The media server, null when none runs.
    RtmpServer* Media() { return media_.get(); }
    QString WebBaseUrl() const;
    platform_chat::ChatService& Chat() { return *chat_; }
    platform_web::WebService& Web() { return *web_; }
    const platform_demo::DemoData& Demo() const { return demo_; }
    platform_demo::SharedState& Shared() { return shared_; }

    // Each journal line also goes here (any thread). Set before Start.
    void SetJournal(std::function<void(const std::string&)> journal) { journal_ = std::move(journal); }

private:
    PlatformOptions options_;
    platform_demo::DemoData demo_;
    platform_demo::SharedState shared_;
    std::unique_ptr<platform_chat::ChatService> chat_;
    std::unique_ptr<platform_web::WebService> web_;
    std::unique_ptr<RtmpServer> media_;
    std::unique_ptr<PlayedPublisher> publisher_;
    QTimer chatReturn_; // ends a chat-restart's time away
    void StartPlayedPublisher(const std::function<void(const std::string&)>& journal);
    std::function<void(const std::string&)> journal_;
};
