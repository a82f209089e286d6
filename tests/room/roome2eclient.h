#pragma once
// Two copies of the real program against the local platform server, each
// with its own home (and so its own web-engine profile): logging in, entering
// the hall's first room, laying the room windows side by side, and reading
// their chat pages through the web engine's remote debugging port.

#include "testpaths.h"
#include "e2e/e2eutil.h"
#include "room/devtools.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QJsonArray>
#include <QRegularExpression>

#include <memory>

namespace roome2e {

constexpr int kRoom = 1001;

// xdotool on the windows of one process.
inline QString WindowOf(qint64 pid, const QString& name, int ms = 20000)
{
    QString id;
    e2e::waitFor([&] {
        id = e2e::xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", name}).section('\n', 0, 0);
        return !id.isEmpty();
    }, ms);
    return id;
}

inline void Control(const QString& call)
{
    const QByteArray body = devtools::HttpGet(8880, "/control/" + QUrl::toPercentEncoding(call, "/?=&"));
    QVERIFY2(body.contains("\"error\":0"), qPrintable(call + " -> " + body));
}

// The picture of the first public panel of a room window at `windowAt` (its
// tiles, without the title row and its level meters) as the screen shows it.
inline QImage LeftColumn(const QPoint& windowAt)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0, windowAt.x() + 10, windowAt.y() + 75, 240, 160).toImage() : QImage();
}

// Whether the left column changes between two looks a moment apart.
inline bool LeftColumnMoves(const QPoint& windowAt)
{
    const QImage first = LeftColumn(windowAt);
    QTest::qWait(700);
    return !first.isNull() && first != LeftColumn(windowAt);
}

// One running program as the test sees it: its pages by role.
class Client {
public:
    Client(QProcess* process, int debugPort) : process(process), port(debugPort) {}

    // Finds the chat pages once the room is open.
    bool FindPages()
    {
        return e2e::waitFor([this] {
            pages.clear();
            for (const devtools::Target& target : devtools::Targets(port)) {
                auto page = std::make_shared<devtools::Page>();
                if (!page->Open(port, target.socketPath))
                    continue;
                QString role;
                if (target.url.endsWith("/speak.html")) {
                    role = "speaker";
                } else if (target.url.endsWith("/room.html")) {
                    const QString href = page->Eval("(document.getElementById('sub-switch')||{getAttribute:"
                                                    "function(){return ''}}).getAttribute('href')||''")
                                             .toString();
                    role = href.startsWith("public") ? "public" : href.startsWith("self") ? "private" : "";
                }
                if (!role.isEmpty())
                    pages.insert(role, page);
            }
            return pages.size() == 3;
        }, 30000);
    }

    QString Text(const QString& role)
    {
        return pages.value(role)->Eval("document.getElementById('lines').textContent").toString();
    }

    bool WaitText(const QString& role, const QString& text, int ms = 10000)
    {
        return e2e::waitFor([&] { return Text(role).contains(text); }, ms);
    }

    // Places in the room window, relative to the main window, when that is
    // 1270x770.
    static constexpr int kWidth = 1270, kHeight = 770;
    static QPoint ChatInput() { return {536, 687}; }
    static QPoint WhisperBox() { return {424, 638}; }
    static QPoint PublicViewOrigin() { return {264, 254}; }
    static QPoint PrivateViewOrigin() { return {264, 377}; }
    static QPoint MicButton() { return {213, 747}; }
    static constexpr int kMenuItem = 28; // height of a menu item
    // Buttons of the chat tool bar, by their place in the row.
    static QPoint ToolButton(const char* name)
    {
        const char* const row[] = {"btn_chat_font", "btn_chat_emoji", "btn_chat_flower", "btn_chat_notice",
                                   "btn_chat_dice", "btn_chat_rank", "btn_redpacket", "btn_chat_car"};
        for (int i = 0; i < int(sizeof(row) / sizeof(row[0])); ++i) {
            if (qstrcmp(row[i], name) == 0)
                return {531 + i * 344 / 10, 638};
        }
        return {};
    }

    QString Window() { return WindowOf(process->processId(), QString::number(kRoom)); }

    // A page of a web window of this program, by a part of its address.
    std::shared_ptr<devtools::Page> WebPage(const QString& part)
    {
        std::shared_ptr<devtools::Page> found;
        e2e::waitFor([&] {
            for (const devtools::Target& target : devtools::Targets(port)) {
                if (!target.url.contains(part))
                    continue;
                auto page = std::make_shared<devtools::Page>();
                if (page->Open(port, target.socketPath))
                    found = page;
                return bool(found);
            }
            return false;
        }, 15000);
        return found;
    }

    // The last line of a pane that holds an element matching `selector`, as
    // "text|attribute values of the matches in it".
    QString LastLineWith(const QString& role, const QString& selector, const QString& attribute)
    {
        return pages.value(role)
            ->Eval(QStringLiteral("(function(){var m=document.querySelectorAll(\"#lines %1\");if(!m.length)return '';"
                                  "var n=m[m.length-1];while(n.parentElement&&n.parentElement.id!='lines')"
                                  "n=n.parentElement;var v=[].slice.call(n.querySelectorAll(\"%1\")).map("
                                  "function(e){return e.getAttribute('%2')});return n.textContent+'|'+v.join(' ');})()")
                       .arg(selector, attribute))
            .toString();
    }

    bool HasExpectedGeometry()
    {
        return e2e::xdo({"getwindowgeometry", Window()}).contains(QStringLiteral("Geometry: %1x%2").arg(kWidth).arg(kHeight));
    }

    void Raise()
    {
        e2e::xdo({"windowraise", Window()});
        QTest::qWait(300);
    }

    void Click(const QPoint& at)
    {
        e2e::clickAt(Window(), at.x(), at.y());
        QTest::qWait(200);
    }

    // Clicks an element of the public pane (its centre as the page lays it out).
    void ClickInPublicPane(const QString& selector) { ClickInPane("public", selector); }

    // The same in the pane of a role ("public" or "private").
    void ClickInPane(const QString& role, const QString& selector)
    {
        const QPoint origin = role == QLatin1String("private") ? PrivateViewOrigin() : PublicViewOrigin();
        const QJsonArray box = pages.value(role)
                                   ->Eval(QStringLiteral("(function(){var r=document.querySelector(\"%1\")"
                                                         ".getBoundingClientRect();return [r.left+r.width/2,"
                                                         " r.top+r.height/2];})()")
                                              .arg(selector))
                                   .toArray();
        QCOMPARE(box.size(), 2);
        Raise();
        Click(origin + QPoint(int(box[0].toDouble()), int(box[1].toDouble())));
    }

    // Types a line into the chat input and presses Return.
    void Say(const QString& text)
    {
        Raise();
        Click(ChatInput());
        e2e::typeText(text);
        e2e::xdo({"key", "Return"});
    }

    void ToggleWhisper()
    {
        Raise();
        Click(WhisperBox());
    }

    QProcess* process;
    int port;
    QMap<QString, std::shared_ptr<devtools::Page>> pages;
};

// Logs a program in; its main window (the hall), "" when none shows.
inline QString LogInToHall(QProcess* process, const QString& account)
{
    const QString dialog = WindowOf(process->processId(), QString::fromUtf8("Pelago直播"));
    if (dialog.isEmpty())
        return QString();
    e2e::xdo({"windowraise", dialog});
    e2e::clickAt(dialog, 180, 164);
    e2e::xdo({"key", "ctrl+a", "BackSpace"});
    e2e::typeText(account);
    e2e::clickAt(dialog, 180, 210);
    e2e::xdo({"key", "ctrl+a", "BackSpace"});
    e2e::typeText("123456");
    e2e::clickAt(dialog, 180, 283);
    QString main;
    e2e::waitFor([&] {
        main = WindowOf(process->processId(), "Pelago", 500);
        return !main.isEmpty() && main != dialog;
    }, 20000);
    return main == dialog ? QString() : main;
}

// Logs a program in and enters the room of the hall's first card.
inline void LoginAndEnter(QProcess* process, const QString& account)
{
    const QString main = LogInToHall(process, account);
    QVERIFY2(!main.isEmpty(), "no login dialog or no hall");
    QTest::qWait(3000); // the hall's room cards
    e2e::xdo({"windowraise", main});
    e2e::clickAt(main, 360, 200);
    QVERIFY2(!WindowOf(process->processId(), QString::number(kRoom)).isEmpty(), "room not entered");
}

// A second copy of the program with its own copy of the installation and
// its own home, its pages on the given debugging port, `extraEnv` added to
// its environment.
inline void StartSecondClient(e2e::PlatformRun& run, QTemporaryDir& homeB, QProcess* processB, int debugPort,
                              const QProcessEnvironment& extraEnv = {})
{
    const QString home = homeB.path() + "/home";
    QVERIFY(e2e::copyTree(TestBinaryDir() + QStringLiteral("/ostra_home"), home));
    for (const char* left : {"history.mbb", "log", "UserData"})
        QDir(home + "/" + left).removeRecursively();
    QFile::copy(run.homePath() + "/procs", home + "/procs");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OSTRA_HOME", home);
    env.insert("HOME", home + "/userhome");
    env.insert("OSTRA_FAKE_PROCESS_LIST", home + "/procs");
    env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QStringLiteral("127.0.0.1:%1").arg(debugPort));
    env.insert("OSTRA_LOG_LEVEL", "0");
    env.remove("QT_QPA_PLATFORM");
    env.insert(extraEnv);
    processB->setProcessEnvironment(env);
    processB->setProcessChannelMode(QProcess::MergedChannels);
    processB->start(e2e::clientPath(), QStringList());
    QVERIFY(processB->waitForStarted());
}

// A logs in as `accountA` in the run's program, B as `accountB` in a second
// copy (its pages on the next debugging port); both in the room, side by side
// and of one size, so that no click meant for one lands on the other.
inline void OpenTwoClients(e2e::PlatformRun& run, int portA, QTemporaryDir& homeB, QProcess& processB,
                           std::unique_ptr<Client>& a, std::unique_ptr<Client>& b,
                           const QString& accountA = QStringLiteral("10002"),
                           const QString& accountB = QStringLiteral("10004"),
                           const QProcessEnvironment& envB = {})
{
    a = std::make_unique<Client>(&run.client, portA);
    LoginAndEnter(a->process, accountA);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(a->FindPages());
    StartSecondClient(run, homeB, &processB, portA + 1, envB);
    b = std::make_unique<Client>(&processB, portA + 1);
    LoginAndEnter(&processB, accountB);
    QVERIFY(b->FindPages());
    for (Client* client : {a.get(), b.get()}) {
        e2e::xdo({"windowsize", client->Window(), QString::number(Client::kWidth), QString::number(Client::kHeight)});
        e2e::xdo({"windowmove", client->Window(), client == a.get() ? "20" : "1370", "73"});
    }
    QTest::qWait(1000);
    QVERIFY2(a->HasExpectedGeometry() && b->HasExpectedGeometry(), "the room windows are not laid out as expected");
}

// Two programs in one room as OpenTwoClients leaves them, A's pages on
// `portA`: the run (server and A's program) and B's copy in a home of its
// own (`envB` added to its environment: a desktop of its own). The caller
// checks QTest::currentTestFailed() after constructing.
struct TwoClients {
    explicit TwoClients(int portA, const QStringList& serverArgs = {},
                        const QString& accountA = QStringLiteral("10002"),
                        const QString& accountB = QStringLiteral("10004"), const QProcessEnvironment& envB = {})
        : port(UseDebugPort(portA)), run(serverArgs)
    {
        if (!QTest::currentTestFailed())
            OpenTwoClients(run, port, homeB, processB, a, b, accountA, accountB, envB);
    }
    TwoClients(int portA, const QStringList& serverArgs, const QProcessEnvironment& envB)
        : TwoClients(portA, serverArgs, QStringLiteral("10002"), QStringLiteral("10004"), envB)
    {
    }

    // A's program takes the debugging port from the environment at its start.
    static int UseDebugPort(int port)
    {
        qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray("127.0.0.1:") + QByteArray::number(port));
        return port;
    }

    int port;
    e2e::PlatformRun run;
    QTemporaryDir homeB;
    QProcess processB;
    std::unique_ptr<Client> a, b;
};

} // namespace roome2e
