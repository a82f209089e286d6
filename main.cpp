// Start-up: prepares the web engine, loads what the app context holds, runs
// the login dialog and then the main window, and starts the program again when
// the server demanded a new login.

#include "connection/workhandler.h"
#include "core/inifile.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/tokenretry.h"
#include "platform/freeheap.h"
#include "room/chatview.h"
#include "shell/dialog_login.h"
#include "shell/dialog_setting.h"
#include "shell/mainwindow.h"
#include "ui/nestedloop.h"
#include "ui/uimanage.h"
#include "ui/webengineenv.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QLoggingCategory>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTranslator>
#include <QtDebug>

namespace {
QString programFile()
{
    return QCoreApplication::applicationFilePath();
}
} // namespace

int main(int argc, char** argv)
{
    BoundHeapArenas(); // before any thread allocates
    // The kind and the category, in ASCII: a release build knows no file or
    // line, and a terminal in the C locale shows no arrow.
    qSetMessagePattern(QStringLiteral("%{if-warning}warning: %{endif}%{if-critical}critical: %{endif}"
                                      "%{if-fatal}fatal: %{endif}%{if-category}%{category}: %{endif}%{message}"));
    // Standard error carries warnings; debug lines only when asked for
    // (QT_LOGGING_RULES wins over these rules).
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    PrepareWebEngineEnvironment();

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QNetworkProxyFactory::setUseSystemConfiguration(false);

    QApplication app(argc, argv);
    // On every way out of main, before the static objects our threads use are destroyed.
    struct ThreadsStop {
        ~ThreadsStop() { StopBackgroundThreads(); }
    } threadsStop;

    CAVZego* bridge = CAVZego::GetInstance();
    QObject::connect(bridge, &CAVZego::NotifyZegoTokenWillExpire, &app, &OnZegoTokenWillExpire,
                     Qt::QueuedConnection);

    QTranslator translator;
    if (translator.load(":/file/qt_zh_CN.qm", QString(), QString(), QString()) && app.installTranslator(&translator))
        qDebug() << "Qt installTranslator success";
    else
        qDebug() << "installTranslator failed";

    QApplication::setFont(QFont("Microsoft Yahei", 12));

    TDataWork* dfg = TDataWork::GetInstance();
    const std::string sys = TDataWork::GetSystemPath().toLocal8Bit().toStdString();

    // The app key names this program's own file, so the updater and the
    // restart find it.
    IniFile ini;
    ini.Load(sys + "/config.ini");
    ini.SetString("default", "app", QFileInfo(programFile()).fileName().toStdString());
    ini.Save(sys + "/config.ini");

    dfg->LoadConfig();
    dfg->LoadTextConfig();
    dfg->LoadThemes();

    TextInfoList templates;
    if (LoadTextInfo(sys + "/data/textinfo.conf", templates) > 0)
        dfg->SetTextInfo(templates);

    InstallFormRegistry()->LoadFile(":/file/jb_from.xml", nullptr);
    InstallSettingsHooks();

    auto* login = new dialog_login(nullptr); // lives for the run: the login connection's receiver
    dialog_setting::SetPasswordListener([login](const QString& password) { login->OnPasswordChanged(password); });
    if (!login->ExecLogin())
        return 0;

    int code;
    bool relogin;
    {
        MainWindow window(nullptr);
        window.showMaximized();
        // The first room opens faster with the web engine already up.
        WarmUpChatPages(&window);
        code = NestedLoop::ExecMain();
        relogin = window.ReloginRequested();
    }
    if (relogin)
        QProcess::startDetached(programFile(), {});
    return code;
}
