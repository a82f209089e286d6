// bench_roomchat: a room window fed with public chat lines by the test chat
// server at 10, 100 and 1,000 lines per second for 10 seconds each. For each
// rate it reports the median and 99th percentile time from the frame being
// sent on loopback to the line being in the public page's DOM, the lines
// lost, and at the end the memory of this process and of its web-engine
// helpers. Run under xvfb-run with QTWEBENGINE_DISABLE_SANDBOX=1.
//
//   bench_roomchat [seconds-per-rate]

#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "room/chatlines.h"
#include "room/twndroom.h"
#include "tests/testpaths.h"
#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"
#include "ui/uimanage.h"
#include "ui/uiwebbase.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr int kRoom = 77;
constexpr int kSelf = 500;
constexpr int kSender = 7;

void Quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // The room writes every line to debug output; the console is not what is measured.
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

bool CopyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QDir().mkpath(to);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + "/" + QDir(from).relativeFilePath(src);
        if (it.fileInfo().isDir())
            QDir().mkpath(dst);
        else if (!QFile::copy(src, dst))
            return false;
    }
    return true;
}

// Resident memory in KiB of a process, from /proc.
long RssKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Resident memory of the processes whose parent is `pid` (the web engine's helpers).
long ChildrenRssKiB(qint64 pid)
{
    long total = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 child = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            total += RssKiB(child);
    }
    return total;
}

// Waits in the event loop until `done` or the time is up.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QVariant Eval(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    WaitFor([&] { return done; }, 20000);
    return result;
}

// Records, in the page, the wall-clock time (ms, fractional) at which each
// line tagged "L<rate>-<n>" entered the DOM.
const char* kObserver = R"(
(function () {
  if (window.__seen) return true;
  window.__seen = {};
  new MutationObserver(function (records) {
    var now = performance.timeOrigin + performance.now();
    records.forEach(function (r) {
      r.addedNodes.forEach(function (n) {
        var m = /\bL(\d+)-(\d+)\b/.exec(n.textContent || '');
        if (m) window.__seen[m[1] + '-' + m[2]] = now;
      });
    });
  }).observe(document.getElementById('lines'), { childList: true });
  return true;
})();
)";

struct Result {
    int rate = 0;
    int sent = 0;
    int lost = 0;
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Result RunRate(testchat::TestChatServer& server, QWebEnginePage* page, int rate, int seconds)
{
    const int total = rate * seconds;
    std::vector<double> sentAt(size_t(total), 0.0);
    std::atomic<bool> finished{false};
    std::thread sender([&] {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        for (int i = 0; i < total; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / rate));
            testresp::ChatLine line;
            line.vcbid = kRoom;
            line.srcid = kSender;
            line.toid = 0;
            line.srcNickname = "bench";
            line.content = "<b>L" + std::to_string(rate) + "-" + std::to_string(i) + "</b> line";
            line.textlen = unsigned(line.content.size());
            const testresp::Payload payload = testresp::ChatMsg(line);
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::system_clock::now().time_since_epoch()).count();
            sentAt[size_t(i)] = double(micros) / 1000.0;
            server.SendFrame(9, std::string(payload.begin(), payload.end()));
        }
        finished = true;
    });
    WaitFor([&] { return finished.load(); }, (seconds + 30) * 1000);
    sender.join();
    // Lines still under way get two more seconds.
    const QString prefix = QString::number(rate) + "-";
    WaitFor([&] { return false; }, 2000);
    const QJsonObject seen =
        QJsonDocument::fromJson(Eval(page, "JSON.stringify(window.__seen)").toString().toUtf8()).object();
    std::vector<double> latencies;
    for (int i = 0; i < total; ++i) {
        const QJsonValue at = seen.value(prefix + QString::number(i));
        if (at.isDouble())
            latencies.push_back(at.toDouble() - sentAt[size_t(i)]);
    }
    Result result;
    result.rate = rate;
    result.sent = total;
    result.lost = total - int(latencies.size());
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        result.median = latencies[latencies.size() / 2];
        result.p99 = latencies[std::min(latencies.size() - 1, size_t(double(latencies.size()) * 0.99))];
        result.max = latencies.back();
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(Quiet);
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    QTemporaryDir home;
    if (!home.isValid() || !CopyTree(TestBinaryDir() + QStringLiteral("/ostra_home"), home.path())) {
        std::fprintf(stderr, "cannot lay out the installation folder\n");
        return 1;
    }
    qputenv("OSTRA_HOME", home.path().toUtf8());
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->LoadConfig();
    dfg->LoadTextConfig();
    dfg->LoadThemes();
    TextInfoList templates;
    LoadTextInfo((home.path() + "/data/textinfo.conf").toStdString(), templates);
    dfg->SetTextInfo(templates);
    dfg->LoadEmoticons();
    InstallFormRegistry()->LoadFile(QStringLiteral(":/file/jb_from.xml"), nullptr);
    tagMemberInfo self(kSelf);
    self.nickname = "me";
    dfg->SetSelf(self);

    testchat::TestChatServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the chat server\n");
        return 1;
    }
    auto* window = new TWndRoom;
    WorkHandler connection(window, 1);
    connection.Start("127.0.0.1", server.Port(), kRoom);
    server.WaitForOpen(1, 5000);
    window->resize(1400, 900);
    window->show();
    window->EnterRoom(kRoom, &connection);
    if (!WaitFor([&] { return window->PagesLoaded(); }, 30000)) {
        std::fprintf(stderr, "chat pages did not load\n");
        return 1;
    }
    WaitFor([] { return false; }, 1000); // the opening lines
    QWebEnginePage* page = window->PaneView(ChatPane::Public);
    Eval(page, QString::fromLatin1(kObserver));

    std::printf("rate/s  sent   lost  median_ms  p99_ms  max_ms\n");
    for (int rate : {10, 100, 1000}) {
        const Result r = RunRate(server, page, rate, seconds);
        std::printf("%6d %6d %6d %10.1f %7.1f %7.1f\n", r.rate, r.sent, r.lost, r.median, r.p99, r.max);
        std::fflush(stdout);
    }
    std::printf("memory: client %ld KiB, web-engine helpers %ld KiB\n", RssKiB(QCoreApplication::applicationPid()),
                ChildrenRssKiB(QCoreApplication::applicationPid()));

    window->ExitRoom();
    connection.SetReceiver(nullptr);
    delete window;
    server.Stop();
    return 0;
}
