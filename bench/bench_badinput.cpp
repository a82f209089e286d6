// Hostile input the client must shrug off, measured (a plain program):
//  - loading a login history of 2 MB and of 20 MB of noise;
//  - a room list answer of 50 MB, as the hall asks for it (limited, parsed
//    off the GUI thread) and, for comparison, taken whole and parsed on the
//    GUI thread; and a plausible 4 MB list.
// For each answer: the longest wait of a 5 ms timer on the GUI thread and the
// growth of the resident memory over the run (sampled on a thread of its own).
// The web server runs on a thread of its own, like a remote one.

#include "core/httpclient.h"
#include "core/httpmanager.h"
#include "shell/loginhistory.h"
#include "tools/testwebserver/testwebserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

long ResidentKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

QByteArray Noise(int size)
{
    QByteArray bytes(size, '\0');
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

void History(const QString& dir, int megabytes)
{
    const QString path = dir + QStringLiteral("/history%1.mbb").arg(megabytes);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Noise(megabytes * 1024 * 1024)) < 0)
        return;
    file.close();
    QElapsedTimer clock;
    clock.start();
    LoginHistory history;
    history.Load(path);
    std::printf("history of %d MB of noise: loaded in %.3f ms, %d accounts\n", megabytes,
                double(clock.nsecsElapsed()) / 1e6, int(history.Records().size()));
}

struct Server {
    QThread thread;
    QObject context;
    TestWebServer* web = nullptr;
    Server()
    {
        context.moveToThread(&thread);
        thread.start();
        Run([this]() {
            web = new TestWebServer;
            web->Listen();
        });
    }
    ~Server()
    {
        Run([this]() { delete web; });
        thread.quit();
        thread.wait();
    }
    void Run(const std::function<void()>& step)
    {
        QMetaObject::invokeMethod(&context, step, Qt::BlockingQueuedConnection);
    }
};

// `undeclared`: the list comes without its length.
void Answer(Server& server, const char* title, qint64 size, bool undeclared, bool asTheHallAsks)
{
    const QByteArray path = "/open/room/sites/" + QByteArray::number(size) + (undeclared ? "u" : "d")
        + (asTheHallAsks ? "a" : "b");
    QString url;
    server.Run([&]() {
        // A room list that parses, streamed so that the server holds none of it.
        server.web->SetStream(path, "{\"serial\":1001,\"name\":\"room\",\"online\":3,\"thumb\":\"\"},", size,
                              !undeclared, "{\"error\":0,\"data\":{\"total_online\":3,\"list\":[",
                              "{\"serial\":1002}]}}");
        url = server.web->Url(QString::fromLatin1(path));
    });
    const long before = ResidentKb();
    std::atomic<long> peak{before};
    std::atomic<bool> sampling{true};
    std::thread sampler([&]() {
        while (sampling) {
            const long now = ResidentKb();
            if (now > peak)
                peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    qint64 longest = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&]() {
        longest = qMax(longest, sinceTick.elapsed());
        sinceTick.restart();
    });
    probe.start(5);

    QElapsedTimer clock;
    clock.start();
    bool finished = false, ok = false;
    HttpClient client(HttpClient::TypeGet, url, {}, {}, {});
    if (asTheHallAsks) {
        client.SetAnswerLimit(AnswerLimit::kRoomList);
        client.SetJsonAnswer();
        QObject::connect(&client, &HttpClient::finishJson, [&](bool result, QJsonDocument) {
            finished = true;
            ok = result;
        });
    } else {
        client.SetAnswerLimit(size + 1);
        QObject::connect(&client, &HttpClient::finishData, [&](bool result, QByteArray body) {
            const QJsonDocument doc = QJsonDocument::fromJson(body); // on the GUI thread
            finished = true;
            ok = result && !doc.isNull();
        });
    }
    while (!finished && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 took = clock.elapsed();
    // A few more ticks, so a stall in the last handler is seen too.
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    probe.stop();
    sampling = false;
    sampler.join();
    std::printf("%s: %s after %lld ms; GUI timer waited at most %lld ms; resident memory +%ld MB\n", title,
                ok ? "accepted" : "refused", static_cast<long long>(took),
                static_cast<long long>(longest), (peak - before) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QTemporaryDir dir;
    History(dir.path(), 2);
    History(dir.path(), 20);
    Server server;
    constexpr qint64 kBig = 50 * 1024 * 1024;
    Answer(server, "room list of 4 MB, as the hall asks for it", 4000 * 1024, false, true);
    Answer(server, "room list of 50 MB with its length, as the hall asks for it", kBig, false, true);
    Answer(server, "room list of 50 MB without its length, as the hall asks for it", kBig, true, true);
    Answer(server, "room list of 50 MB taken whole, parsed on the GUI thread", kBig, false, false);
    return 0;
}
