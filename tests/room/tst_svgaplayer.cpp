// The animation player with the installation's page: an SVGA movie of the
// kind the platform server draws plays to its end and frees its window; a
// file the page cannot play, or no file at all, ends at once; the script
// that hands the file over keeps any path inside its string. The room's
// players run in a renderer process apart from the chat pages', which ends
// with the last player.

#include "room/animationqueue.h"
#include "room/chatview.h"
#include "room/dialog_svga_player.h"
#include "roomtestutil.h"
#include "tools/platformserver/svga.h"
#include "ui/webengineenv.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QWebEnginePage>
#include <QtTest>

namespace {
// The page's console lines (the web engine logs them under "js").
QStringList consoleLines;
QtMessageHandler previousHandler = nullptr;
void Capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (context.category && QByteArray(context.category) == "js")
        consoleLines << text;
    previousHandler(type, context, text);
}
} // namespace

class TestSvgaPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void receiveScript_data();
    void receiveScript();
    void playsToTheEndAndFrees_data();
    void playsToTheEndAndFrees();
    void roomPlayersRunApartFromChatPages();

private:
    QString Write(const QString& name, const QByteArray& bytes);
    QTemporaryDir home;
};

void TestSvgaPlayer::initTestCase()
{
    previousHandler = qInstallMessageHandler(Capture);
    QLoggingCategory::setFilterRules(QStringLiteral("js.debug=true\njs.info=true"));
    QVERIFY(roomtest::Prepare(home));
    QDir().mkpath(home.path() + "/data/animation");
    const QString source = TestSourceDir() + QStringLiteral("/install/data/animation/");
    for (const char* file : {"player.html", "player.js"})
        QVERIFY(roomtest::CopyFile(source + file, home.path() + "/data/animation/" + file));
}

QString TestSvgaPlayer::Write(const QString& name, const QByteArray& bytes)
{
    const QString path = home.path() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    return path;
}

void TestSvgaPlayer::receiveScript_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("script");
    QTest::newRow("plain") << "/a/b.svga" << R"(receive('{"url":"/a/b.svga"}'))";
    QTest::newRow("apostrophe") << "/a/it's.svga" << R"(receive('{"url":"/a/it\'s.svga"}'))";
    QTest::newRow("backslash and quote") << R"(C:\x"y.svga)" << R"(receive('{"url":"C:\\\\x\\"y.svga"}'))";
}

void TestSvgaPlayer::receiveScript()
{
    QFETCH(QString, file);
    QFETCH(QString, script);
    QCOMPARE(dialog_svga_player::ReceiveScript(file), script);
}

void TestSvgaPlayer::playsToTheEndAndFrees_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("console");
    QTest::newRow("movie") << "movie" << "animation played: 10 frames, 1 sprites";
    QTest::newRow("not a movie") << "garbage" << "animation not played";
    QTest::newRow("missing file") << "missing" << "animation not loaded";
}

void TestSvgaPlayer::playsToTheEndAndFrees()
{
    QFETCH(QString, kind);
    QFETCH(QString, console);
    consoleLines.clear();
    QString file;
    if (kind == QLatin1String("movie")) {
        QImage picture(60, 60, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        file = Write("gift.svga", platform_web::DrawSvga(picture, 200, 150, 20, 10));
    } else if (kind == QLatin1String("garbage")) {
        file = Write("garbage.svga", QByteArray(300, 'x'));
    } else {
        file = home.path() + "/no such.svga";
    }
    QPointer<dialog_svga_player> player = new dialog_svga_player(nullptr);
    QSignalSpy finished(player->findChild<PlayerBridge*>(), &PlayerBridge::finished);
    player->Play(file);
    player->show();
    // Well inside the 20 s time limit, which would also close it.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!player, 5000);
    QVERIFY2(consoleLines.filter(console).size() == 1, qPrintable(consoleLines.join('\n')));
}

void TestSvgaPlayer::roomPlayersRunApartFromChatPages()
{
    consoleLines.clear();
    QWebEnginePage chat;
    QSignalSpy loaded(&chat, &QWebEnginePage::loadFinished);
    chat.load(ChatPageUrl(QStringLiteral("room.html")));
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() == 1, 20000);
    const qint64 chatRenderer = chat.renderProcessPid();
    QVERIFY(chatRenderer > 0);

    QImage picture(60, 60, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    const QString file = Write("room.svga", platform_web::DrawSvga(picture, 200, 150, 20, 10));
    AnimationQueue queue(nullptr);
    queue.Play(file);
    queue.Play(file);
    QList<dialog_svga_player*> players;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* player = qobject_cast<dialog_svga_player*>(widget))
            players << player;
    QCOMPARE(players.size(), 2);
    QVERIFY(players.at(0)->Page()->profile() == queue.PlayerProfile());
    QVERIFY(players.at(1)->Page()->profile() == queue.PlayerProfile());
    QTRY_VERIFY_WITH_TIMEOUT(players.at(0)->Page()->renderProcessPid() > 0, 20000);
    const qint64 playerRenderer = players.at(0)->Page()->renderProcessPid();
    QVERIFY(playerRenderer != chatRenderer);

    // Both movies end and free their windows; their renderer goes too, the chat page's stays.
    QTRY_VERIFY_WITH_TIMEOUT(queue.Running() == 0, 20000);
    QVERIFY2(consoleLines.filter("animation played: 10 frames").size() == 2, qPrintable(consoleLines.join('\n')));
    const QString playerProc = QStringLiteral("/proc/%1").arg(playerRenderer);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(playerProc), 20000);
    QVERIFY(QFileInfo::exists(QStringLiteral("/proc/%1").arg(chatRenderer)));
    QCOMPARE(chat.renderProcessPid(), chatRenderer);
}

int main(int argc, char** argv)
{
    // The client's web engine flags: one renderer process per site.
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TestSvgaPlayer test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_svgaplayer.moc"
