// The app context object: creation, installation path, event ring toward the
// main window and the small accessors of the current user and run state.

#include "core/tdatawork.h"

#include "core/logger.h"
#include "core/mainevent.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

#include <cstring>

namespace {

constexpr int kEventRingSlots = 100;
constexpr int kDownloadRingSlots = 200;

// The path is a function-local static, so it exists from its first use and InstallPath can read it
// while the constructor is still running.
QString& SystemPathStorage()
{
    static QString path;
    return path;
}

} // namespace

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitBuiltInResources()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(translations);
}

TDataWork* TDataWork::GetInstance()
{
    // The object is allocated once and never deleted. Code run by the constructor must not call
    // GetInstance on the same thread, because re-entering a static's initialisation is undefined;
    // it uses InstallPath instead.
    static TDataWork* const instance = new TDataWork;
    return instance;
}

TDataWork::TDataWork()
{
    InitBuiltInResources();
    // Stored early, so that the later constructor steps can already read it through InstallPath.
    SystemPathStorage() = ResolveSystemPath(QCoreApplication::applicationDirPath(),
                                            qEnvironmentVariable("OSTRA_HOME"));
    qDebug().noquote() << QStringLiteral("================>system path::") + SystemPathStorage();

    download_ring.Resize(kDownloadRingSlots);
    // The ring gets its slots before its worker starts. The worker may run before the constructor
    // ends; a GetInstance call from it then waits until construction is complete.
    download_ring.Queue().Start([this](int index) { return DownloadWorker(index); }, 1);
    // Whatever way the program ends, its application object goes before the
    // static objects the workers use (Qt's network stack among them).
    qAddPostRoutine([] { GetInstance()->StopWorkers(); });

    // Clearing raw bytes also zeroes the padding. It is valid only while both blocks stay plain
    // data without strings or other owning members.
    std::memset(&tokenBlock, 0, sizeof tokenBlock);
    std::memset(&publishAuth, 0, sizeof publishAuth);

    LoadEmoticons();
}

const QString& TDataWork::InstallPath()
{
    return SystemPathStorage();
}

QString TDataWork::GetSystemPath()
{
    // Called for its side effect: the constructor fills in the path that InstallPath returns.
    GetInstance();
    return InstallPath();
}

// Cuts the program's folder back to the installation folder. For "C:/work/build-OstraClient-x/bin"
// the marker is at 8 and the separator before it at 7, which leaves "C:/work"; the drive "C:" and
// the part "work" are then joined again.
QString TDataWork::ComputeSystemPath(const QString& appDir)
{
    QString dir = appDir;
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));

    // A program run from its build folder uses the source folder beside it.
    const int build = dir.indexOf(QLatin1String("build-OstraClient"));
    if (build > 0) {
        // Searching back for the separator drops the whole folder name, even when other text
        // stands before the marker in it. Without a separator the text before the marker remains.
        const int sep = dir.lastIndexOf(QLatin1Char('/'), build - 1);
        dir = dir.left(sep >= 0 ? sep : build);
    }

    const int colon = dir.indexOf(QLatin1Char(':'));
    QString path = colon >= 0 ? dir.left(colon + 1) : QString();

    const QStringList parts = dir.split(QLatin1Char('/'));
    int end = parts.size();
    for (int i = 0; i < parts.size(); ++i) {
        // The match ignores case and looks anywhere in the name, so "C:/app/Debug/bin" gives
        // "C:/app", and a folder such as "DebugTools" ends the path too.
        const QString lower = parts.at(i).toLower();
        if (lower.contains(QLatin1String("build-")) || lower.contains(QLatin1String("debug"))) {
            end = i;
            break;
        }
    }
    // Part 0 is the drive, already in path, or the empty text before a leading '/', so "/opt/app"
    // comes out unchanged.
    for (int i = 1; i < end; ++i)
        path += QLatin1Char('/') + parts.at(i);
    return path;
}

QString TDataWork::ResolveSystemPath(const QString& appDir, const QString& home)
{
    if (home.isEmpty())
        return ComputeSystemPath(appDir);
    QString path = home;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The size test keeps a bare "/" from becoming empty; "D:\ostra\" becomes "D:/ostra". No build
    // or debug folder is cut from a given home.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

void TDataWork::SetFormRegistry(uimanage* registry)
{
    formRegistry = registry;
}

uimanage* TDataWork::GetFormRegistry() const
{
    return formRegistry;
}

int TDataWork::GetUserId() const
{
    std::lock_guard<std::mutex> lock(selfMutex);
    return t_self.userid;
}

QString TDataWork::GetNickname() const
{
    std::string nickname;
    {
        // Only the copy happens under the lock; the conversion to QString runs after its release.
        std::lock_guard<std::mutex> lock(selfMutex);
        nickname = t_self.nickname;
    }
    return QString::fromStdString(nickname);
}

tagMemberInfo TDataWork::GetSelf() const
{
    std::lock_guard<std::mutex> lock(selfMutex);
    return t_self;
}

void TDataWork::SetSelf(const tagMemberInfo& self)
{
    std::lock_guard<std::mutex> lock(selfMutex);
    // Replaces the whole record, mw_pwd included, so SetSelfPassword has to come after this call.
    t_self = self;
}

void TDataWork::SetSelfPassword(const std::string& password)
{
    std::lock_guard<std::mutex> lock(selfMutex);
    t_self.mw_pwd = password;
}

int TDataWork::GetRoomId() const { return roomId; }
void TDataWork::SetRoomId(int roomid) { roomId = roomid; }
WorkHandler* TDataWork::GetLoginHandler() const { return loginHandler; }
void TDataWork::SetLoginHandler(WorkHandler* handler) { loginHandler = handler; }
int TDataWork::GetServerIndex() const { return serverIndex; }
void TDataWork::SetServerIndex(int index) { serverIndex = index; }
bool TDataWork::IsRoomAuthenticated() const { return roomAuthenticated; }
void TDataWork::SetRoomAuthenticated(bool authenticated) { roomAuthenticated = authenticated; }

void TDataWork::SetServerTime(int64_t serverSeconds)
{
    // The offset is stored before the flag, so a reader that sees the flag also finds an offset.
    // With server time 1000 and local time 990 it is 10, and at local time 1050 ServerTimeNow
    // gives 1060.
    serverClockOffset = serverSeconds - QDateTime::currentSecsSinceEpoch();
    serverClockKnown = true;
}

bool TDataWork::ServerTimeNow(int64_t* serverSeconds) const
{
    if (!serverClockKnown)
        return false;
    *serverSeconds = QDateTime::currentSecsSinceEpoch() + serverClockOffset;
    return true;
}

void TDataWork::SetChatHost(const std::string& host, int port)
{
    std::lock_guard<std::mutex> lock(chatHostMutex);
    chatHost = host;
    chatPort = port;
}

void TDataWork::GetChatHost(std::string* host, int* port) const
{
    std::lock_guard<std::mutex> lock(chatHostMutex);
    // Either pointer may be null. One lock covers both copies, so host and port belong to the same
    // SetChatHost call.
    if (host)
        *host = chatHost;
    if (port)
        *port = chatPort;
}

void TDataWork::SetSiegeIds(int king, int queen)
{
    std::lock_guard<std::mutex> lock(siegeMutex);
    siegeKingId = king;
    siegeQueenId = queen;
}

void TDataWork::GetSiegeIds(int* king, int* queen) const
{
    std::lock_guard<std::mutex> lock(siegeMutex);
    if (king)
        *king = siegeKingId;
    if (queen)
        *queen = siegeQueenId;
}

bool TDataWork::AddServerSetting(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(serverSettingsMutex);
    return serverSettings.emplace(key, value).second;
}

void TDataWork::SetMainReceiver(QObject* receiver)
{
    // Sized before the receiver becomes visible, since PostToMain uses the ring only once there is
    // a receiver. Registering again at the same size does not resize it.
    if (receiver && event_ring.SlotCount() != kEventRingSlots)
        event_ring.Resize(kEventRingSlots);
    std::lock_guard<std::mutex> lock(receiverMutex);
    mainReceiver = receiver;
}

int TDataWork::PostToMain(int code, MsgData data)
{
    bool haveReceiver = false;
    {
        std::lock_guard<std::mutex> lock(receiverMutex);
        haveReceiver = !mainReceiver.isNull();
    }
    uint64_t seq = 0;
    // The receiver mutex is released before Put, so it is never held together with the ring's own
    // mutex. That is why the receiver has to be checked again below.
    const int slot = haveReceiver ? event_ring.Put(code, data, &seq, false) : -1;
    if (slot < 0) {
        CLogger::GetInstance()->Log(LogLevel::Warn, "PostToMain code:%d dropped, no main window", code);
        return -1;
    }
    // The main window unregisters under this mutex before it is destroyed, so
    // the receiver stays alive while the event is posted.
    std::lock_guard<std::mutex> lock(receiverMutex);
    if (mainReceiver.isNull()) {
        CLogger::GetInstance()->Log(LogLevel::Warn, "PostToMain code:%d dropped, main window gone", code);
        return -1;
    }
    PostMainEvent(mainReceiver.data(), new mainEvent(code, slot, 0, seq));
    return slot;
}

bool TDataWork::TakeMainEvent(int slot, uint64_t seq, MsgData* out)
{
    MsgSlot taken;
    // The sequence number from the event tells its record from a later one stored in the same
    // slot.
    if (!event_ring.Take(slot, &taken, seq)) {
        CLogger::GetInstance()->Log(LogLevel::Warn,
                                    "event ring slot:%d no longer holds its record", slot);
        return false;
    }
    // With a null out the record is still taken from the ring and its data dropped.
    if (out)
        *out = taken.data;
    return true;
}
