// Avatar and room-thumbnail downloads through the app context's download ring.
// Producers may run on any thread; only the GUI thread puts requests into the
// ring, and the ring's one worker downloads one file after the other.

#include "core/tdatawork.h"

#include "core/guicall.h"
#include "core/helpers.h"
#include "core/logger.h"
#include "core/picturenotifier.h"
#include "core/resourcedownload.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

std::atomic<int> g_downloadTimeoutMs{30000};
std::mutex g_avatarBaseMutex;
QString g_avatarBase; // empty: the configuration's value

enum class Picture { Avatar, RoomImage };

bool OnGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Folder and target of a picture; "" when the URL names no safe file.
QString PictureTarget(const std::string& url, const char* folder)
{
    const std::string file = FileNameFromUrl(url);
    if (!IsSafeFileName(file)) {
        CLogger::GetInstance()->Log(LogLevel::Error, "download refused, unsafe file name. name=%s",
                                    file.c_str());
        return QString();
    }
    const QString dir = TDataWork::GetSystemPath() + QLatin1Char('/') + QLatin1String(folder);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QString::fromStdString(file);
}

bool SameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port() && b.userInfo().isEmpty();
}

bool HasContent(const QString& path)
{
    QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// The ring holds 200 requests; a room of thousands asks for more avatars at
// once. Requests beyond what the ring holds wait here (GUI thread only) and
// move into the ring as the worker frees slots, so none is overwritten.
std::deque<MsgData> g_backlog;
std::atomic<int> g_inRing{0};      // put into the ring, not yet handled
std::mutex g_askedMutex;
std::unordered_set<std::string> g_askedAvatars; // g_askedMutex: avatar addresses asked for this run

// Avatar addresses asked on other threads, waiting for the GUI thread, which
// takes them a slice at a time.
std::mutex g_pendingMutex;
std::deque<std::string> g_pendingAvatars;
constexpr size_t kAvatarSlice = 100;

// Any thread: true the first time an avatar address is asked for.
bool FirstAsk(const std::string& url)
{
    std::lock_guard<std::mutex> lock(g_askedMutex);
    return g_askedAvatars.insert(url).second;
}

// GUI thread: into the download ring, or behind it while it is full.
void QueueDownload(TMsgRing& ring, const MsgData& request)
{
    if (g_inRing.load() < ring.SlotCount() && g_backlog.empty()) {
        ++g_inRing;
        ring.Put(0, request);
        return;
    }
    g_backlog.push_back(request);
}

// GUI thread, after the worker freed a slot.
void FeedDownloads(TMsgRing& ring)
{
    while (!g_backlog.empty() && g_inRing.load() < ring.SlotCount()) {
        ++g_inRing;
        ring.Put(0, g_backlog.front());
        g_backlog.pop_front();
    }
}

} // namespace

void TDataWork::SetDownloadTimeoutMs(int ms)
{
    g_downloadTimeoutMs.store(ms > 0 ? ms : 30000);
}

int TDataWork::DownloadTimeoutMs()
{
    return g_downloadTimeoutMs.load();
}

void TDataWork::SetAvatarBaseUrl(const QString& base)
{
    std::lock_guard<std::mutex> lock(g_avatarBaseMutex);
    g_avatarBase = base;
}

QString TDataWork::AvatarBaseUrl() const
{
    {
        std::lock_guard<std::mutex> lock(g_avatarBaseMutex);
        if (!g_avatarBase.isEmpty())
            return g_avatarBase;
    }
    return GetConfigValue(QStringLiteral("avatar_url"));
}

void TDataWork::DownloadAvatar(std::string url)
{
    // Members share avatars and lists repeat members: each address is asked
    // once, before anything is handed to the GUI thread.
    if (url.empty() || !FirstAsk(url))
        return;
    if (OnGuiThread()) {
        QueueAvatar(url);
        return;
    }
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        first = g_pendingAvatars.empty();
        g_pendingAvatars.push_back(std::move(url));
    }
    if (first) // one call hands over all the addresses asked meanwhile
        PostToGuiThread([this]() { QueuePendingAvatars(); });
}

int TDataWork::PendingAvatarCount()
{
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    return int(g_pendingAvatars.size());
}

void TDataWork::QueuePendingAvatars()
{
    std::vector<std::string> slice;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        while (!g_pendingAvatars.empty() && slice.size() < kAvatarSlice) {
            slice.push_back(std::move(g_pendingAvatars.front()));
            g_pendingAvatars.pop_front();
        }
        more = !g_pendingAvatars.empty();
    }
    for (const std::string& url : slice)
        QueueAvatar(url);
    // The rest after what else waits (input, paints, timers), not in one go.
    if (more)
        QTimer::singleShot(0, QCoreApplication::instance(), [this]() { QueuePendingAvatars(); });
}

void TDataWork::QueueAvatar(const std::string& url)
{
    const QString target = PictureTarget(url, "skin/avatars");
    if (target.isEmpty() || HasContent(target))
        return;
    // The member record carries a path relative to the object storage; a
    // path that turns the address into another host ("@host/a.png") is
    // not fetched.
    const QString base = AvatarBaseUrl();
    const QString full = base + QString::fromStdString(url);
    if (!SameOrigin(QUrl(base), QUrl(full))) {
        CLogger::GetInstance()->Log(LogLevel::Error, "download refused, avatar address leaves the avatar host. path=%s",
                                    url.c_str());
        return;
    }
    qDebug() << "header url:" << full;
    MsgData request;
    request.SetString("url", full.toStdString());
    request.SetString("save", target.toStdString());
    QueueDownload(download_ring, request);
}

void TDataWork::DownloadRoomImage(std::string url)
{
    if (url.empty())
        return;
    if (!OnGuiThread()) {
        PostToGuiThread([this, url]() { DownloadRoomImage(url); });
        return;
    }
    const QString target = PictureTarget(url, "skin/roomlist");
    if (target.isEmpty() || HasContent(target))
        return;
    qDebug() << "roomlist url:" << QString::fromStdString(url);
    MsgData request;
    request.SetString("url", url);
    request.SetString("save", target.toStdString());
    QueueDownload(download_ring, request);
}

int TDataWork::DownloadWorker(int index)
{
    MsgSlot slot;
    const bool taken = download_ring.Take(index, &slot);
    // The slot is free: requests waiting behind the ring may move in.
    --g_inRing;
    PostToGuiThread([this]() { FeedDownloads(download_ring); });
    if (!taken) {
        CLogger::GetInstance()->Log(LogLevel::Info, "download request slot %d holds no request", index);
        return -1;
    }
    const QString url = QString::fromStdString(slot.data.GetString("url"));
    const QString save = QString::fromStdString(slot.data.GetString("save"));
    if (url.isEmpty())
        return -1;
    if (HasContent(save))
        return 0;
    const int result = DownloadResource(url, save, DownloadTimeoutMs(), &downloadsStopping);
    if (result == 0)
        emit GetPictureNotifier()->pictureSaved(save);
    return result;
}

PictureNotifier* TDataWork::GetPictureNotifier()
{
    // Lives as long as the app context.
    static PictureNotifier* notifier = new PictureNotifier();
    return notifier;
}

void TDataWork::StopWorkers()
{
    if (giftLoader.joinable())
        giftLoader.join();
    downloadsStopping = true;
    download_ring.Queue().Stop();
}
