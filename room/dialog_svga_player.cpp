#include "room/dialog_svga_player.h"

#include "core/tdatawork.h"
#include "ui/nestedloop.h"

#include <QAction>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTimer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

void PlayerBridge::animationFinished()
{
    emit finished();
}

dialog_svga_player::dialog_svga_player(QWidget* parent, QWebEngineProfile* profile) : QMainWindow(parent)
{
    // Whatever closes the window (end, time limit, menu) frees it and its view.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    // An overlay the room stays usable under: clicks pass through, as they do
    // through the transparent pixels of such a window on Windows (X11 has no
    // per-pixel hit test, so the whole window would take them).
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput);
    setStyleSheet(QStringLiteral("QMainWindow {    background: transparent;}"));

    view = new QWebEngineView(this);
    if (profile) {
        ownPage = new QWebEnginePage(profile, view);
        view->setPage(ownPage);
    }
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->setAttribute(Qt::WA_OpaquePaintEvent, false);
    view->setStyleSheet(QStringLiteral("QWebEngineView {    background: transparent;    border: none;}"));
    view->page()->setBackgroundColor(Qt::transparent);
    view->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    setCentralWidget(view);
    resize(800, 600);

    bridge = new PlayerBridge(this);
    channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("qtBridge"), bridge);
    view->page()->setWebChannel(channel);

    connect(bridge, &PlayerBridge::finished, this, [this] {
        qDebug() << "PlayerBridge::finished";
        close();
    });

    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The player may end, and delete itself, while its menu is open.
        // Its menu goes with it then, and nothing is chosen.
        auto* menu = new QMenu(this);
        QAction* closeAction = menu->addAction(GetText(QStringLiteral("hall_close")));
        if (NestedLoop::ExecMenu(menu, view->mapToGlobal(pos)) == closeAction)
            close();
    });
}

dialog_svga_player::~dialog_svga_player()
{
    if (view) {
        view->hide();
        view->stop();
        // A page of another profile is unbound and deleted first, as the
        // chat panes do; the view's own page goes with it.
        if (ownPage) {
            view->setPage(nullptr);
            delete ownPage;
            ownPage = nullptr;
        }
        delete view;
        view = nullptr;
    }
    if (limit) {
        limit->stop();
        delete limit;
        limit = nullptr;
    }
    qDebug() << "dialog_svga_player::~dialog_svga_player()";
}

QWebEnginePage* dialog_svga_player::Page() const
{
    return view ? view->page() : nullptr;
}

QString dialog_svga_player::ReceiveScript(const QString& file)
{
    const QString json =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("url"), file}}).toJson(QJsonDocument::Compact));
    QString escaped = json;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    // Line separators end a script string literal in older engines.
    escaped.replace(QChar(0x2028), QLatin1String("\\u2028"));
    escaped.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return QStringLiteral("receive('%1')").arg(escaped);
}

void dialog_svga_player::Play(QString file)
{
    pagePath = TDataWork::GetSystemPath() + QStringLiteral("/data/animation/player.html");
    filePath = file;
    view->load(QUrl::fromLocalFile(pagePath));
    connect(view, &QWebEngineView::loadFinished, this, &dialog_svga_player::OnLoadFinished, Qt::UniqueConnection);
    if (!limit) {
        limit = new QTimer(this);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, this, &QWidget::close);
    }
    limit->start(kTimeLimitMs);
}

void dialog_svga_player::OnLoadFinished(bool)
{
    show();
    qDebug() << "QWebEngineView::loadFinished dialog_svga_player.....................................";
    const QString script = ReceiveScript(filePath);
    qDebug().noquote() << script;
    view->page()->runJavaScript(script);
}
