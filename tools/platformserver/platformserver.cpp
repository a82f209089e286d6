/*
 * Turns the command line into options and runs the local platform from them: chat service, web
 * service, an optional media server and an optional played publisher. Start loads the demo data
 * and then brings the parts up in an order set by what each needs from the others; the web side
 * has to listen first, as the media server asks it about publishes. Chat and web share the demo
 * data and one shared state object, and all parts report through one journal. Control calls that
 * take the media or chat server away for a while come back in through callbacks given to the web
 * service.
 */
#include "tools/platformserver/platformserver.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

// Port 0 is accepted here; callers that can't use it check for themselves. On failure the output
// is left unchanged.
bool ReadPort(const QString& text, quint16* out)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    *out = quint16(value);
    return true;
}

// "ROOM:USER[:MS]"
bool ReadTalker(const QString& text, PlatformOptions* out)
{
    const QStringList parts = text.split(':');
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    // The flag for the interval starts out true because that part may be missing; the interval
    // already in the options then stays. "5:7" sets room 5 and user 7, and "5:7:2000" also sets
    // 2000 ms.
    bool a = false, b = false, c = true;
    out->talkerRoom = parts[0].toInt(&a);
    out->talkerUser = parts[1].toInt(&b);
    if (parts.size() == 3)
        out->talkerIntervalMs = parts[2].toInt(&c);
    return a && b && c && out->talkerRoom > 0 && out->talkerUser > 0;
}

} // namespace

// The defaults in this text are typed by hand; the media port, for one, must be kept in step with
// the value set in Parse.
QString PlatformOptions::Usage()
{
    return QStringLiteral(
        "ostra-platform-server [options]\n"
        "  --chat-port N        chat server port on 127.0.0.1 (default 2211; 0: any free port)\n"
        "  --web-port N         web server port on 127.0.0.1 (default 8880; 0: any free port)\n"
        "  --data DIR           folder with an own demo.json and pictures under res/\n"
        "  --version-notice V   send a version notice V before every login reply\n"
        "  --update-url URL     the update address the version notice names\n"
        "  --talker ROOM:USER[:MS]  a played member enters ROOM and talks every MS ms\n"
        "  --crowd ROOM:COUNT   COUNT generated members in ROOM (repeatable)\n"
        "  --quiet              no journal lines\n"
        "  --media-port N       RTMP media server (nginx) port on 127.0.0.1 (default 1935; 0: any free port)\n"
        "  --no-media           no media server\n"
        "  --pull-port USER:PORT  USER pulls streams through 127.0.0.1:PORT (a relay in front of the media server)\n"
        "  --token-lifetime S   media token lifetime in seconds (default: the demo data's)\n"
        "  --publisher ROOM:USER  a played member sits on microphone 1 of ROOM and publishes a test\n"
        "                       pattern with a tone (ostra-publisher; needs the media server)\n"
        "Control calls while running: http://127.0.0.1:PORT/control/<call>?... with the calls\n"
        "  version(version,url) kick(room,user,reason) enter(room,user) leave(room,user)\n"
        "  say(room,user,text[,to,private]) notice(room,user,text) speaker(room,user,text)\n"
        "  forward(room,user,to,text) system(room,text) talker(room,user,interval) clients(room)\n"
        "  members(room: id, nickname, admin, mic of each listed member)\n"
        "  media-restart([down: ms away]) chat-restart([down: ms away]) crowd(room,count) siege(room,king,queen) nickname(room,user,text)\n"
        "  publish-refuse(on) token-lifetime(seconds: media tokens given from now on) invite(room,user,to,index)\n"
        "  mic(room,user,index)\n"
        "  gift(room,user,to,gift,count[,anonymous])\n"
        "  lottery(room,user,to,gift,multiple[,anonymous]) draws(multiples: next lucky draws, e.g. 0,500)\n"
        "  redpacket(room,user,total,quantity[,isall]) grab(room,user[,token]: the latest packet)\n");
}

// Expects the arguments without the program name. After a failure the options may be half filled
// and shouldn't be used. A repeated option overwrites its earlier value, except --crowd, which
// adds to a list.
bool PlatformOptions::Parse(const QStringList& args, PlatformOptions* out, QString* error)
{
    out->mediaPort = 1935; // the program runs a media server unless told otherwise
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--quiet") {
            out->quiet = true;
            continue;
        }
        if (a == "--no-media") {
            out->mediaPort = -1;
            continue;
        }
        // Options without a value have to be handled above this point, since everything below
        // consumes the next argument. An unknown option at the very end is caught here too.
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("unknown option or missing value: %1").arg(a);
            return false;
        }
        const QString value = args[++i];
        bool ok = true;
        if (a == "--chat-port")
            ok = ReadPort(value, &out->chatPort);
        else if (a == "--web-port")
            ok = ReadPort(value, &out->webPort);
        else if (a == "--data")
            out->dataDir = value;
        else if (a == "--version-notice")
            out->versionNotice = value;
        else if (a == "--update-url")
            out->updateUrl = value;
        else if (a == "--talker")
            ok = ReadTalker(value, out);
        else if (a == "--crowd") {
            // With the wrong number of parts both flags stay false, which rejects the option.
            // Whether the room and count make sense is left to AddCrowd during Start.
            const QStringList parts = value.split(':');
            bool roomOk = false, countOk = false;
            if (parts.size() == 2)
                out->crowds.append({parts[0].toInt(&roomOk), parts[1].toInt(&countOk)});
            ok = roomOk && countOk;
        }
        else if (a == "--media-port") {
            // Read through a port variable of its own because mediaPort must also be able to hold
            // -1, meaning no media server.
            quint16 port = 0;
            ok = ReadPort(value, &port);
            out->mediaPort = port;
        } else if (a == "--pull-port") {
            const QStringList parts = value.split(':');
            bool userOk = false;
            quint16 port = 0;
            // Port 0 is refused here: the relay is a separate program that must already have a
            // definite port.
            ok = parts.size() == 2 && ReadPort(parts[1], &port) && port != 0;
            out->pullUser = parts.value(0).toInt(&userOk);
            out->pullPort = port;
            ok = ok && userOk && out->pullUser > 0;
        } else if (a == "--publisher") {
            const QStringList parts = value.split(':');
            bool roomOk = false, userOk = false;
            if (parts.size() == 2) {
                out->publisherRoom = parts[0].toInt(&roomOk);
                out->publisherUser = parts[1].toInt(&userOk);
            }
            ok = roomOk && userOk && out->publisherRoom > 0 && out->publisherUser > 0;
        } else if (a == "--token-lifetime") {
            out->tokenLifetime = value.toInt(&ok);
            // Zero is a valid lifetime. Negative numbers are refused because Start reads them as
            // "not given" and keeps the demo data's value.
            ok = ok && out->tokenLifetime >= 0;
        }
        else
            ok = false;
        if (!ok) {
            *error = QStringLiteral("bad option: %1 %2").arg(a, value);
            return false;
        }
    }
    if (!out->updateUrl.isEmpty()) {
        const QString scheme = QUrl(out->updateUrl).scheme();
        if (scheme != "http" && scheme != "https") {
            *error = QStringLiteral("the update address must be http or https");
            return false;
        }
    }
    return true;
}

PlatformServer::PlatformServer(PlatformOptions options)
    : options_(std::move(options))
{
}

PlatformServer::~PlatformServer()
{
    Stop();
}

// On false, error holds the reason. A media server or played publisher that fails to start is only
// journalled and doesn't make Start fail.
bool PlatformServer::Start(QString* error)
{
    QByteArray json = platform_demo::DemoData::BuiltInJson();
    if (!options_.dataDir.isEmpty()) {
        // An own demo.json replaces the built-in document as a whole; nothing is merged. A missing
        // file falls back to the built-in one, but a file that can't be opened stops the start.
        QFile own(QDir(options_.dataDir).filePath("demo.json"));
        if (own.exists()) {
            if (!own.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read %1").arg(own.fileName());
                return false;
            }
            json = own.readAll();
        }
    }
    if (!demo_.Load(json, error))
        return false;

    // The services keep copies of this function, which holds a pointer to the server, so the
    // server must outlive their use of it. The quiet option silences stderr only; a journal
    // callback still receives each line.
    auto journal = [this](const std::string& line) {
        if (!options_.quiet) {
            std::fprintf(stderr, "[platform] %s\n", line.c_str());
            std::fflush(stderr);
        }
        if (journal_)
            journal_(line);
    };
    // The chat service is created first because the web service is handed a pointer to it.
    chat_ = std::make_unique<platform_chat::ChatService>(demo_, shared_);
    chat_->SetJournal(journal);
    web_ = std::make_unique<platform_web::WebService>(demo_, shared_, chat_.get(), options_.dataDir);
    web_->SetJournal(journal);
    if (!options_.versionNotice.isEmpty())
        chat_->SetVersionNotice(options_.versionNotice.toStdString(), options_.updateUrl.toStdString());
    // Crowds, talker and token lifetime are set before the chat port opens, so that the first
    // client already finds them in place.
    for (const auto& crowd : options_.crowds) {
        if (!chat_->AddCrowd(crowd.first, crowd.second)) {
            *error = QStringLiteral("cannot add a crowd of %1 to room %2").arg(crowd.second).arg(crowd.first);
            return false;
        }
    }
    if (options_.talkerRoom)
        chat_->StartTalker(options_.talkerRoom, options_.talkerUser, options_.talkerIntervalMs);
    if (options_.tokenLifetime >= 0)
        chat_->SetTokenLifetime(uint32_t(options_.tokenLifetime));

    // Has to listen before the media part: with port 0 the real port is known only now, and the
    // publish check address is built from it.
    if (!web_->Start(options_.webPort)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1 (web)").arg(options_.webPort);
        Stop();
        return false;
    }
    journal("web server listening on " + web_->BaseUrl().toStdString());
    if (options_.mediaPort >= 0) {
        media_ = std::make_unique<RtmpServer>();
        // nginx asks the web side before it takes a publish.
        media_->SetPublishCheck(web_->BaseUrl() + QStringLiteral("/media/publish"));
        QString why;
        if (media_->Start(quint16(options_.mediaPort), &why)) {
            const std::string base = media_->BaseUrl().toStdString();
            // The one server takes streams and hands them out, so both addresses are the same.
            chat_->SetMediaBases(base, base);
            if (options_.pullUser > 0)
                chat_->SetPullPort(options_.pullUser, options_.pullPort);
            journal("media server on " + base);
        } else {
            // The chat and web sides work without it; rooms then have no video.
            journal("media server not started: " + why.toStdString());
            // A null media_ is how the restart callback and the played publisher learn that there
            // is no media server.
            media_.reset();
        }
        // Away for a while: the call answers at once and the server starts
        // again later, so the web side keeps answering meanwhile.
        web_->SetMediaRestart([this](int downMs) {
            if (!media_)
                return false;
            if (downMs <= 0)
                return media_->Restart();
            media_->Stop();
            // Passing the media server as context drops the pending restart if it is destroyed in
            // the meantime.
            QTimer::singleShot(downMs, media_.get(), [this] { media_->Start(media_->Port()); });
            return true;
        });
    }
    // One single-shot timer serves all chat restarts: a second call while the chat is away starts
    // the wait afresh instead of queueing another return.
    chatReturn_.setSingleShot(true);
    QObject::connect(&chatReturn_, &QTimer::timeout, &chatReturn_, [this] { chat_->Return(); });
    web_->SetChatRestart([this](int downMs) {
        chat_->GoAway();
        // Even with 0 ms the return runs from the event loop, not inside this callback.
        chatReturn_.start(downMs);
        return true;
    });
    // The chat port opens last of the servers, when the web and media addresses that clients are
    // given already work. If it fails, Stop closes the web server again.
    if (!chat_->Start(options_.chatPort)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1 (chat)").arg(options_.chatPort);
        Stop();
        return false;
    }
    if (options_.publisherRoom)
        StartPlayedPublisher(journal);
    return true;
}

// The played member enters, takes microphone 1 and publishes through the
// media server with a secret the publish check takes. The room works without it.
void PlatformServer::StartPlayedPublisher(const std::function<void(const std::string&)>& journal)
{
    const int room = options_.publisherRoom, user = options_.publisherUser;
    constexpr int kMic = 1;
    const platform_demo::Account* who = demo_.FindUser(user);
    std::string secret, time;
    // The steps build on each other and stop at the first failure: the member must be in the room
    // to take the microphone, and sits on it before the secret is asked for.
    const bool seated = media_ && who && chat_->PlayEnter(room, user) && chat_->PlayMic(room, user, kMic)
                        && chat_->PlayPublishAuth(room, user, kMic, &secret, &time);
    if (!seated) {
        // Undoes a start that got only part of the way, so no silent member stays behind in the
        // room.
        chat_->PlayLeave(room, user);
        journal("played publisher not started: no media server, or user or room unknown");
        return;
    }
    // Room 12 and user 345 give the stream name 12_345_1. Secret and time are filled in by a
    // single arg call on purpose: percent-encoded text such as "%2B" contains "%2", which a
    // further arg call would take for a placeholder.
    const QString url = media_->BaseUrl() + QStringLiteral("%1_%2_%3?hwSecret=%4&hwTime=%5")
                                                .arg(room)
                                                .arg(user)
                                                .arg(kMic)
                                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(secret))),
                                                     QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(time))));
    publisher_ = std::make_unique<PlayedPublisher>(journal);
    // A program set in the options wins over the default one; Parse has no option for it, so it
    // can only be set in code.
    const QString program =
        options_.publisherProgram.isEmpty() ? PlayedPublisher::DefaultProgram() : options_.publisherProgram;
    publisher_->Start(program, room, user, kMic, QString::fromStdString(who->nickname), url);
}

// The publisher goes first, while the servers it talks to are still up. The null checks allow a
// call after a Start that failed early, and the destructor calls this again after an explicit
// Stop.
void PlatformServer::Stop()
{
    publisher_.reset();
    if (web_)
        web_->Stop();
    if (chat_)
        chat_->Stop();
}

// Returns 0 until Start has created the service. When port 0 was asked for, this is where a caller
// learns the port in use.
quint16 PlatformServer::ChatPort() const
{
    return chat_ ? chat_->Port() : 0;
}

quint16 PlatformServer::WebPort() const
{
    return web_ ? web_->Port() : 0;
}

QString PlatformServer::WebBaseUrl() const
{
    return web_ ? web_->BaseUrl() : QString();
}
