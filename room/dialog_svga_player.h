#pragma once
// dialog_svga_player: one gift or car animation, played by the installation's
// page data/animation/player.html in a transparent frameless window on top.
// The page reports the end through the web channel object "qtBridge"; the
// end, the 20 s time limit and the context menu all close the window, and a
// closed window deletes itself. GUI thread only.

#include <QMainWindow>
#include <QObject>

class QTimer;
class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

class PlayerBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public slots:
    // Called by the page when the animation has ended.
    void animationFinished();
signals:
    void finished();
};

class dialog_svga_player : public QMainWindow {
    Q_OBJECT
public:
    // The page runs in `profile` when one is given (it must outlive the
    // player), else in the default profile.
    explicit dialog_svga_player(QWidget* parent = nullptr, QWebEngineProfile* profile = nullptr);
    ~dialog_svga_player() override;

    // Loads the player page and arms the time limit; callers then show().
    void Play(QString file);
    // The script that hands a file to the page.
    static QString ReceiveScript(const QString& file);
    static constexpr int kTimeLimitMs = 20000;
    QWebEnginePage* Page() const;

private:
    void OnLoadFinished(bool ok);

    QWebEngineView* view = nullptr;
    QWebEnginePage* ownPage = nullptr;
    QWebChannel* channel = nullptr;
    PlayerBridge* bridge = nullptr;
    QTimer* limit = nullptr;
    QString pagePath;
    QString filePath;
};
