#pragma once
// For tests of a transfer's pace and bounds: WebServerThread, a TestWebServer
// on a thread of its own, so that it serves at its own pace whatever the
// test's thread does (waits, a client's blocking loop), set up and read back
// through Call, which runs on its thread; a wait on the event loop that never
// sleeps; and the most memory a step held.

#include "tools/testwebserver/testwebserver.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <functional>

class WebServerThread {
public:
    WebServerThread()
    {
        context_.moveToThread(&thread_);
        thread_.start();
        Call([this](TestWebServer& server) { listening_ = server.Listen(); });
        Call([this](TestWebServer& server) { base_ = server.BaseUrl(); });
    }
    ~WebServerThread()
    {
        QMetaObject::invokeMethod(&context_, [this]() { delete server_; server_ = nullptr; },
                                  Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    WebServerThread(const WebServerThread&) = delete;
    WebServerThread& operator=(const WebServerThread&) = delete;

    bool Listening() const { return listening_; }
    QString Url(const QString& path) const { return base_ + path; }
    QString BaseUrl() const { return base_; }

    // Runs `step` with the server on its thread and waits for it.
    template <class Step>
    void Call(Step step)
    {
        QMetaObject::invokeMethod(&context_, [this, &step]() {
            if (!server_)
                server_ = new TestWebServer();
            step(*server_);
        }, Qt::BlockingQueuedConnection);
    }
    // An answer on `path` far past every size bound, endless to a client
    // that takes it all.
    void ServeEndless(const QByteArray& path)
    {
        Call([&path](TestWebServer& server) {
            server.SetStream(path, QByteArray(4096, 'p'), qint64(256) * 1024 * 1024, false);
        });
    }
    qint64 StreamedBytes(const QByteArray& path)
    {
        qint64 bytes = 0;
        Call([&bytes, &path](TestWebServer& server) { bytes = server.StreamedBytes(path); });
        return bytes;
    }
    int CountFor(const QByteArray& path)
    {
        int n = 0;
        Call([&n, &path](TestWebServer& server) { n = server.CountFor(path); });
        return n;
    }

private:
    QThread thread_;
    QObject context_;
    TestWebServer* server_ = nullptr; // lives and dies on thread_
    bool listening_ = false;
    QString base_;
};

// Runs the event loop until `done` holds or `timeoutMs` passed, never
// sleeping between passes (QTest::qWaitFor sleeps 10 ms a pass, which holds a
// transfer on this thread to a few MB/s). True when `done` holds.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&]() {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    look.start(5);
    loop.exec();
    return done();
}

#if defined(__SANITIZE_ADDRESS__)
#define OSTRA_FREED_MEMORY_STAYS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTRA_FREED_MEMORY_STAYS 1
#endif
#endif

// The most resident memory the process held since Start, above what it held
// then (Linux: the peak is reset through /proc/self/clear_refs). -1 where the
// system cannot tell, and under AddressSanitizer, whose quarantine keeps
// every freed buffer resident.
class PeakMemory {
public:
    void Start()
    {
#ifdef OSTRA_FREED_MEMORY_STAYS
        ok_ = false;
        return;
#endif
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        ok_ = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
        reset.close();
        base_ = Field("VmRSS:");
        ok_ = ok_ && base_ >= 0;
    }
    qint64 Growth() const
    {
        const qint64 peak = Field("VmHWM:");
        return ok_ && peak >= 0 ? qMax<qint64>(0, peak - base_) : -1;
    }

private:
    static qint64 Field(const char* name)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(int(qstrlen(name))).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return -1;
    }
    bool ok_ = false;
    qint64 base_ = 0;
};

// What the system's socket buffers on loopback may hold past a client's own
// reading: up to 32 MB received (tcp_rmem's largest) and 4 MB sent.
constexpr qint64 kOnTheWayBytes = 48 * 1024 * 1024;

// A fetch of an endless answer, from a server thread of its own: how it
// ended, what the server wrote, and the most memory the client held meanwhile.
struct EndlessFetch {
    bool ended = false;
    qint64 streamed = 0;
    qint64 held = -1;

    // Empty when the fetch ended at `bound` while it read: the server wrote
    // the bound and what the buffers on the way hold, never the rest, and
    // the client held little more than what it keeps.
    QString Fault(qint64 bound) const
    {
        constexpr qint64 kSlack = 4 * 1024 * 1024; // the read buffer and what decoding keeps
        if (!ended)
            return QStringLiteral("not ended at its bound");
        if (streamed > bound + kOnTheWayBytes)
            return QStringLiteral("%1 bytes written for a bound of %2").arg(streamed).arg(bound);
        if (held > bound + kSlack)
            return QStringLiteral("%1 bytes held for a bound of %2").arg(held).arg(bound);
        return QString();
    }
    QString Figures() const
    {
        return QStringLiteral("%1 MB written, memory grew %2 MB")
            .arg(double(streamed) / (1 << 20), 0, 'f', 1)
            .arg(double(held) / (1 << 20), 0, 'f', 1);
    }
};

// Starts `fetch` with the address of an endless answer and waits until
// `ended` holds (the client's word that it stopped at its bound). Once the
// answer flows, the client's thread is kept busy for a moment, as painting
// or a long list keeps a GUI thread: whatever the network thread reads
// meanwhile without a bound piles up in memory.
inline EndlessFetch FetchEndless(const std::function<void(const QString& url)>& fetch,
                                 const std::function<bool()>& ended, int timeoutMs = 30000)
{
    constexpr int kBusyMs = 300;
    EndlessFetch out;
    WebServerThread web;
    if (!web.Listening())
        return out;
    web.ServeEndless("/endless.png");
    PeakMemory memory;
    memory.Start();
    fetch(web.Url("/endless.png"));
    WaitUntil([&web]() { return web.StreamedBytes("/endless.png") > 0; }, timeoutMs);
    QThread::msleep(kBusyMs);
    out.ended = WaitUntil(ended, timeoutMs);
    out.held = memory.Growth();
    out.streamed = web.StreamedBytes("/endless.png");
    return out;
}
