#pragma once
// AnimationQueue: the room window's gift and car animations. Each player is
// a web view, so a burst from outside would exhaust memory: at most
// kMaxRunning play at once and kMaxWaiting wait (the oldest waiting one is
// dropped, with a log line). Players still open when the room window goes
// are deleted with it. The players' pages have a web profile of their own,
// so they run in a renderer process apart from the chat panes': a movie being
// decoded never holds up chat lines, and that process, with whatever the
// movies left in it, ends once no player is open. GUI thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class HeapRelease;
class QWebEngineProfile;

class AnimationQueue : public QObject {
    Q_OBJECT
public:
    // Opens, starts and shows one player for a file; the player must delete
    // itself when it closes. The default opens a dialog_svga_player.
    using Factory = std::function<QWidget*(const QString& file)>;
    static constexpr int kMaxRunning = 3;
    static constexpr int kMaxWaiting = 20;

    explicit AnimationQueue(QObject* parent, Factory factory = Factory());
    ~AnimationQueue() override;

    void Play(const QString& file);
    int Running() const { return running.size(); }
    // The players now open.
    QList<QWidget*> Players() const;
    int Waiting() const { return waiting.size(); }
    int MostRunning() const { return mostRunning; }
    // The profile of the players the default factory opens; made on first use.
    QWebEngineProfile* PlayerProfile();
    // Closed players leave their memory in scattered free blocks: once the
    // queue has been empty a while, the heap gives it back.
    int HeapReleases() const;

private:
    void StartNext();

    Factory factory;
    QWebEngineProfile* profile = nullptr;
    QList<QPointer<QWidget>> running;
    QStringList waiting;
    int mostRunning = 0;
    HeapRelease* release;
};
