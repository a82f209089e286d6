#pragma once
// A local RTMP media server: nginx with its RTMP module, started on
// 127.0.0.1 from a temporary configuration of ours as a child process that
// never outlives this one (never the system's nginx service). Used by the
// local platform server and by tests. Thread that created it only.

#include <QObject>
#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

class RtmpServer : public QObject {
    Q_OBJECT
public:
    explicit RtmpServer(QObject* parent = nullptr);
    ~RtmpServer() override;

    // An http address nginx asks before it takes a publish (its on_publish);
    // a reply other than 2xx refuses it. Set before Start; empty: none.
    void SetPublishCheck(const QString& url) { publishCheck_ = url; }
    // How often it acknowledges what a publisher sends, in bytes; 0 leaves
    // nginx's own default (about 5 MB), as most servers have it. Set before Start.
    void SetAckWindow(quint32 bytes) { ackWindow_ = bytes; }
    static constexpr quint32 kAckWindow = 16384;
    // Whether it drops a publisher that sent nothing for 5 s (nginx's own
    // default keeps it). Set before Start.
    void SetDropIdlePublisher(bool drop) { dropIdlePublisher_ = drop; }

    // Starts on `port`, or on a free port when 0. False (with a reason) when
    // nginx or its RTMP module is missing or the port does not open.
    bool Start(quint16 port = 0, QString* error = nullptr);
    void Stop();
    // Stops and starts again on the same port.
    bool Restart(QString* error = nullptr);
    bool IsRunning() const;
    quint16 Port() const { return port_; }
    // "rtmp://127.0.0.1:<port>/live/": base of push and pull addresses.
    QString BaseUrl() const;

    // True when this machine has nginx and the RTMP module.
    static bool Available();

private:
    bool WaitForPort(int timeoutMs) const;

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
    QString publishCheck_;
    quint32 ackWindow_ = kAckWindow;
    bool dropIdlePublisher_ = true;
};
