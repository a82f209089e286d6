#pragma once
// The played member's live video: runs ostra-publisher (a child that never
// outlives the platform) with the stream's publish address on its standard
// input, and starts it again when it ends on its own. Thread that created it
// only (it needs that thread's event loop).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class ChildProcess;

class PlayedPublisher : public QObject {
    Q_OBJECT
public:
    using Journal = std::function<void(const std::string& line)>;

    explicit PlayedPublisher(Journal journal, QObject* parent = nullptr);
    ~PlayedPublisher() override;

    // The program beside the running one.
    static QString DefaultProgram();
    // Publishes `url` (which holds the secret) as `userid` on `index` of
    // `roomid`; false when the program does not start.
    bool Start(const QString& program, int roomid, int userid, int index, const QString& name, const QString& url);
    void Stop();
    bool IsRunning() const;

private:
    void Launch();

    Journal journal_;
    QString program_;
    QStringList args_;
    QByteArray url_;
    std::unique_ptr<ChildProcess> process_;
    QTimer relaunch_;
};
