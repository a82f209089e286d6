#pragma once
// A relay on a free loopback port in front of a local server: passes every
// connection through to the server's port and notes when each came. With
// `slow`, each handshake takes about a second, as over a far link that
// loses the first SYN: the listening queue is kept full, so that the kernel
// drops each connection's first SYN, and is opened just before the client
// sends it again a second later. The clients waiting so are read from
// /proc/net/tcp, which shows the sockets of this network namespace. With a
// delay (SetDelay before Start), every byte and every close is passed on that
// much later in each direction, as over a slow link that still delivers.
// The relay forwards on a thread of its own, so that a busy thread of the
// program under test cannot hold up its link; its calls are made from the
// thread that created it.

#include "core/tsanhooks.h"

#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// What the relay does, on its own thread.
class LoopbackRelayWorker : public QObject {
public:
    // Linux sends a first SYN again after a second; the queue opens a little before.
    static constexpr qint64 kResendMs = 850;
    // How long a connection closed after a marker passes on what follows it.
    static constexpr int kCloseAfterMs = 300;

    ~LoopbackRelayWorker() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool Start(quint16 target, bool slow)
    {
        target_ = target;
        slow_ = slow;
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // A backlog of 0 queues one connection: the plug fills it.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, slow ? 0 : 64) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        port_ = ntohs(addr.sin_port);
        if (slow_)
            Plug();
        since_.start();
        started_ = true;
        return true;
    }
    // On its own thread, as it starts: runs the calls handed to it and relays.
    void Begin()
    {
        auto* tick = new QTimer(this);
        connect(tick, &QTimer::timeout, this, [this] {
            RunTasks();
            if (started_)
                Poll();
        });
        tick->start(10);
    }
    // Runs `fn` on the relay's thread and returns once it ran: handed over
    // through a mutex that ThreadSanitizer sees, not through Qt's queues.
    void Run(std::function<void()> fn)
    {
        std::unique_lock<std::mutex> lock(tasksMutex_);
        const quint64 mine = ++queued_;
        tasks_.push_back(std::move(fn));
        tasksDone_.wait(lock, [this, mine] { return ran_ >= mine; });
    }
    void SetDelay(int ms) { delayMs_ = ms; }
    quint16 Port() const { return port_; }
    std::vector<qint64> Taken() const
    {
        std::lock_guard<std::mutex> lock(takenMutex_);
        return taken_;
    }
    void SilenceAfter(const QByteArray& marker) { silenceAfter_ = marker; }
    void CloseAfter(const QByteArray& marker) { closeAfter_ = marker; }

private:
    void RunTasks()
    {
        std::unique_lock<std::mutex> lock(tasksMutex_);
        while (!tasks_.empty()) {
            std::function<void()> fn = std::move(tasks_.front());
            tasks_.erase(tasks_.begin());
            fn();
            ++ran_;
        }
        tasksDone_.notify_all();
    }

    // The local ports of the connects to this relay whose SYN is unanswered.
    std::set<quint16> Waiting() const
    {
        std::set<quint16> ports;
        QFile file(QStringLiteral("/proc/net/tcp"));
        if (!file.open(QIODevice::ReadOnly))
            return ports;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 4 || f[3] != "02") // SYN_SENT
                continue;
            const QList<QByteArray> local = f[1].split(':'), remote = f[2].split(':');
            if (local.size() == 2 && remote.size() == 2 && remote[1].toUShort(nullptr, 16) == port_)
                ports.insert(local[1].toUShort(nullptr, 16));
        }
        return ports;
    }

    void Plug()
    {
        plug_.reset(new QTcpSocket);
        plug_->connectToHost(QHostAddress::LocalHost, port_);
        plug_->waitForConnected(2000);
        plugPort_ = plug_->localPort();
    }

    void Poll()
    {
        bool due = false; // a client sends its SYN again about now
        if (slow_) {
            const std::set<quint16> waiting = Waiting();
            for (auto it = firstSeen_.begin(); it != firstSeen_.end();)
                it = waiting.count(it->first) ? std::next(it) : firstSeen_.erase(it);
            for (quint16 port : waiting) {
                const qint64 seen = firstSeen_.emplace(port, since_.elapsed()).first->second;
                due = due || since_.elapsed() - seen >= kResendMs;
            }
            if (!due && plug_)
                return; // nothing but the plug is queued
        }
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd;
        while ((fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK)) >= 0) {
            if (plug_ && ntohs(peer.sin_port) == plugPort_) {
                ::close(fd); // the queue is free for the resent SYN
                plug_.reset();
            } else {
                Pass(fd);
            }
            len = sizeof peer;
        }
        if (slow_ && !due && !plug_)
            Plug();
    }

    void Pass(int fd)
    {
        {
            std::lock_guard<std::mutex> lock(takenMutex_);
            taken_.push_back(since_.elapsed());
        }
        auto* in = new QTcpSocket(this);
        auto* out = new QTcpSocket(this);
        in->setSocketDescriptor(fd);
        out->connectToHost(QHostAddress::LocalHost, target_);
        connect(in, &QTcpSocket::readyRead, out, [this, in, out] {
            if (out->state() == QAbstractSocket::ConnectedState)
                Send(out, in->readAll());
        });
        connect(out, &QTcpSocket::connected, in, [this, in, out] { Send(out, in->readAll()); });
        auto cut = std::make_shared<Cut>();
        cut->marker = closeAfter_.isEmpty() ? silenceAfter_ : closeAfter_;
        const bool close = !closeAfter_.isEmpty();
        connect(out, &QTcpSocket::readyRead, in, [this, in, out, cut, close] {
            Send(in, cut->Pass(out->readAll()));
            // The client hears the marker, and a moment later the close of both sides.
            if (close && cut->silent && !std::exchange(cut->closing, true)) {
                QPointer<QTcpSocket> server(out);
                QTimer::singleShot(kCloseAfterMs, in, [in, server] {
                    in->flush();
                    if (server)
                        server->abort();
                });
            }
        });
        Close(in, out);
        Close(out, in);
    }

    // Timers of one interval fire in the order they were started: the data keeps its order.
    void Send(QTcpSocket* to, const QByteArray& data)
    {
        if (data.isEmpty())
            return;
        if (delayMs_ <= 0)
            to->write(data);
        else
            QTimer::singleShot(delayMs_, Qt::PreciseTimer, to, [to, data] { to->write(data); });
    }

    // When `side` closes, `other` passes on what is left and closes too,
    // cleanly, as the server's own close would reach the client.
    void Close(QTcpSocket* side, QTcpSocket* other)
    {
        connect(side, &QAbstractSocket::stateChanged, this, [this, side, other](QAbstractSocket::SocketState state) {
            if (state != QAbstractSocket::UnconnectedState)
                return;
            QObject::disconnect(side, nullptr, nullptr, nullptr);
            QObject::disconnect(other, nullptr, nullptr, nullptr);
            side->deleteLater();
            if (other->state() != QAbstractSocket::ConnectedState) {
                other->abort();
                other->deleteLater();
                return;
            }
            Send(other, side->readAll());
            const auto close = [other] {
                connect(other, &QAbstractSocket::disconnected, other, &QObject::deleteLater);
                other->disconnectFromHost();
            };
            if (delayMs_ <= 0)
                close();
            else // after the data still on its way
                QTimer::singleShot(delayMs_, Qt::PreciseTimer, other, close);
        });
    }

    // Toward the client, a connection taken while the relay silences after a
    // marker passes what it reads up to the end of the AMF object holding the
    // marker, and nothing after it.
    struct Cut {
        QByteArray marker;
        QByteArray seen; // what passed so far, while the marker is still to come
        bool silent = false;
        bool closing = false;

        QByteArray Pass(const QByteArray& data)
        {
            if (marker.isEmpty())
                return data;
            if (silent)
                return QByteArray();
            const int from = seen.size();
            seen += data;
            const int at = seen.indexOf(marker);
            if (at < 0)
                return data;
            const int end = seen.indexOf(QByteArray("\x00\x00\x09", 3), at);
            if (end < 0)
                return data; // the object goes on in the next read
            silent = true;
            return seen.mid(from, end + 3 - from);
        }
    };

    int fd_ = -1;
    quint16 port_ = 0, target_ = 0, plugPort_ = 0;
    bool slow_ = false;
    int delayMs_ = 0;
    std::map<quint16, qint64> firstSeen_; // waiting clients' ports, when first seen
    std::unique_ptr<QTcpSocket> plug_;
    QElapsedTimer since_;
    QByteArray silenceAfter_, closeAfter_;
    bool started_ = false;
    mutable std::mutex takenMutex_; // Taken is read on the creator's thread
    std::vector<qint64> taken_;
    std::mutex tasksMutex_;
    std::condition_variable tasksDone_;
    std::vector<std::function<void()>> tasks_;
    quint64 queued_ = 0, ran_ = 0;
};

class LoopbackRelay {
public:
    static constexpr qint64 kResendMs = LoopbackRelayWorker::kResendMs;

    LoopbackRelay()
    {
        worker_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::started, worker_, [this] { worker_->Begin(); }, Qt::DirectConnection);
        // Its sockets and timer go on the thread they live on, as it ends.
        QObject::connect(&thread_, &QThread::finished, worker_, [this] {
            delete worker_;
            TsanRelease(this);
        }, Qt::DirectConnection);
        thread_.start();
    }
    ~LoopbackRelay()
    {
        thread_.quit();
        thread_.wait();
        TsanAcquire(this);
    }
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    bool Start(quint16 target, bool slow)
    {
        bool started = false;
        Run([&] { started = worker_->Start(target, slow); });
        port_ = worker_->Port();
        return started;
    }
    // Each direction passes data and closes this much later; 0: at once.
    void SetDelay(int ms)
    {
        Run([this, ms] { worker_->SetDelay(ms); });
    }
    quint16 Port() const { return port_; }
    // When each connection passed on was taken, in ms since Start.
    std::vector<qint64> Taken() const { return worker_->Taken(); }
    // Connections taken from now on go quiet toward the client just after
    // the AMF object that holds `marker` (a status code, say), as a link that
    // goes quiet at that point; empty: they pass everything again.
    void SilenceAfter(const QByteArray& marker)
    {
        Run([this, marker] { worker_->SilenceAfter(marker); });
    }
    // Connections taken from now on are closed toward both ends a moment
    // (kCloseAfterMs) after the AMF object that holds `marker` reached the
    // client, as a relay that drops each publish as it starts; empty: they
    // pass everything again.
    void CloseAfter(const QByteArray& marker)
    {
        Run([this, marker] { worker_->CloseAfter(marker); });
    }

private:
    void Run(std::function<void()> fn) { worker_->Run(std::move(fn)); }

    QThread thread_;
    LoopbackRelayWorker* worker_ = new LoopbackRelayWorker;
    quint16 port_ = 0;
};
