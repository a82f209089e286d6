#pragma once
// Runs the real program and the local platform server for end-to-end tests:
// a private copy of the installation folder, the fixed ports of the built-in
// test configuration, and xdotool to type and click into the program's windows.

#include "testpaths.h"
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSize>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace e2e {

inline QString clientPath() { return TestBinaryDir() + QStringLiteral("/OstraClient"); }
inline QString serverPath() { return TestBinaryDir() + QStringLiteral("/tools/platformserver/ostra-platform-server"); }

inline bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + "/" + QDir(from).relativeFilePath(src);
        if (it.fileInfo().isDir()) {
            QDir().mkpath(dst);
        } else if (!QFile::copy(src, dst)) {
            return false;
        }
    }
    return true;
}

inline bool portOpen(int port)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return s.waitForConnected(200);
}

inline bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(100);
    }
    return true;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// xdotool, with its output.
inline QString xdo(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(15000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The first visible window whose name matches; "" when none within `ms`.
inline QString findWindow(const QString& name, int ms = 20000)
{
    QString id;
    waitFor([&] {
        id = xdo({"search", "--onlyvisible", "--name", name}).section('\n', 0, 0);
        return !id.isEmpty();
    }, ms);
    return id;
}

// A window's size as xdotool reports it; empty when it cannot.
inline QSize windowSize(const QString& window)
{
    const QString geometry = xdo({"getwindowgeometry", window});
    const int at = geometry.indexOf(QLatin1String("Geometry: "));
    if (at < 0)
        return QSize();
    const QString size = geometry.mid(at + 10).section('\n', 0, 0);
    return QSize(size.section('x', 0, 0).toInt(), size.section('x', 1, 1).toInt());
}

inline void clickAt(const QString& window, int x, int y)
{
    xdo({"mousemove", "--window", window, QString::number(x), QString::number(y), "click", "1"});
}

inline void typeText(const QString& text)
{
    xdo({"type", "--delay", "20", text});
}

// One run of the platform server and the program.
class PlatformRun {
public:
    explicit PlatformRun(const QStringList& serverArgs = {})
    {
        QVERIFY(home.isValid());
        QVERIFY(copyTree(TestBinaryDir() + QStringLiteral("/ostra_home"), homePath()));
        // What an earlier run of the built folder left behind is not ours.
        for (const char* left : {"history.mbb", "log", "UserData", "update_started", "procs.killed"}) {
            QFileInfo info(homePath() + "/" + left);
            if (info.isDir())
                QDir(info.filePath()).removeRecursively();
            else
                QFile::remove(info.filePath());
        }
        // The updater is a recording script: it leaves a mark that it ran.
        QFile updater(homePath() + "/update.exe");
        QVERIFY(updater.open(QIODevice::WriteOnly));
        updater.write("#!/bin/sh\necho started > \"$(dirname \"$0\")/update_started\"\n");
        updater.close();
        updater.setPermissions(updater.permissions() | QFileDevice::ExeOwner);
        // A fake process list: the program may "end" only these.
        QFile procs(homePath() + "/procs");
        QVERIFY(procs.open(QIODevice::WriteOnly));
        procs.write("999999991 OstraClient\n999999992 other\n");
        procs.close();

        // Another end-to-end run on this machine may hold the fixed ports, or
        // take them between our check and our server's start: then our server
        // ends at once and we wait for another turn. The open ports count only
        // while our own server runs.
        server.setProcessChannelMode(QProcess::MergedChannels);
        bool serving = false;
        for (int attempt = 0; attempt < 5 && !serving; ++attempt) {
            QVERIFY2(waitFor([] { return !portOpen(2211) && !portOpen(8880); }, 180000),
                     "ports 2211/8880 stay taken");
            server.start(serverPath(), QStringList{"--chat-port", "2211", "--web-port", "8880"} + serverArgs);
            QVERIFY(server.waitForStarted());
            serving = waitFor([this] {
                return server.state() == QProcess::Running && portOpen(2211) && portOpen(8880);
            }, 10000);
            QTest::qWait(300);
            serving = serving && server.state() == QProcess::Running;
            if (!serving && server.state() != QProcess::NotRunning) {
                server.kill();
                server.waitForFinished(5000);
            }
            if (!serving)
                serverOut += drain(server);
        }
        QVERIFY2(serving, qPrintable(serverOut));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("OSTRA_HOME", homePath());
        env.insert("HOME", homePath() + "/userhome"); // its own web-engine profile
        env.insert("OSTRA_FAKE_PROCESS_LIST", homePath() + "/procs");
        env.remove("QT_QPA_PLATFORM");
        // Every line the program can write: its log at the most verbose
        // level, its debug output at every level.
        env.insert("OSTRA_LOG_LEVEL", "0");
        env.insert("QT_LOGGING_RULES", "default.debug=true;default.info=true;default.warning=true");
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(clientPath(), QStringList());
        QVERIFY(client.waitForStarted());
    }

    ~PlatformRun()
    {
        for (QProcess* p : {&client, &server}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    static QString drain(QProcess& p)
    {
        return p.isOpen() ? QString::fromUtf8(p.readAll()) : QString();
    }

    QString homePath() const { return home.path() + "/home"; }
    QString clientOutput() { return clientOut += drain(client); }
    QString serverOutput() { return serverOut += drain(server); }
    QByteArray logFiles() const
    {
        QByteArray all;
        for (const QFileInfo& f : QDir(homePath() + "/log").entryInfoList(QDir::Files))
            all += readAll(f.filePath());
        return all;
    }

    // Types the account and password into the login dialog and submits.
    void login(const QString& account, const QString& password)
    {
        const QString dialog = findWindow(QString::fromUtf8("Pelago直播"));
        QVERIFY2(!dialog.isEmpty(), "no login dialog");
        loginWindow = dialog;
        QTest::qWait(500); // keys typed while the fresh dialog settles may be lost
        // Positions of the account box, the password box and the login button
        // in the shipped "dialog_login" form.
        clickAt(dialog, 180, 164);
        xdo({"key", "ctrl+a", "BackSpace"});
        typeText(account);
        clickAt(dialog, 180, 210);
        xdo({"key", "ctrl+a", "BackSpace"});
        typeText(password);
        clickAt(dialog, 180, 283);
    }

    QTemporaryDir home;
    QProcess server;
    QProcess client;
    QString clientOut;
    QString serverOut;
    QString loginWindow;
};

} // namespace e2e
