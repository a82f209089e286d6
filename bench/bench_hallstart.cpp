// bench_hallstart: the step after a successful login, from the login dialog
// closing to the hall painted on screen, with the media token stored as the
// chat server hands it out, so the media engine starts as it does for a user
// (with the machine's real devices). Each start runs in a process of its own,
// since the media framework starts once per process: "returning" with the
// framework's plugin registry as it is, "first start" with GST_REGISTRY at a
// new empty file, as for a user who never ran the program (the framework
// then scans its plugins). Reported per kind: the median and the worst time
// to the hall painted, to the media engine up, and the longest time the GUI
// thread did not answer from the hall's first paint until the engine was up.
//
//   xvfb-run -a bench_hallstart [starts-per-kind]

#include "bench/benchutil.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "shell/mainwindow.h"
#include "tools/testchatserver/responses.h"

#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kSelf = 500;

class FirstPaint : public QObject {
public:
    int64_t at = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && at == 0)
            at = bench::NowMicros();
        return QObject::eventFilter(watched, event);
    }
};

void StoreMediaToken()
{
    const auto payload = testresp::ZegoToken(kSelf, 1234, 3600, "v1.1234.500.9999999999.0123456789abcdef",
                                             "rtmp://127.0.0.1:1935/live/", "rtmp://127.0.0.1:1935/live/");
    ZegoTokenBlock block{};
    std::memcpy(block.raw, payload.data(), sizeof block.raw);
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
}

// One start in this process; prints "painted_ms engine_ms stall_ms".
int RunOneStart(int argc, char** argv)
{
    bench::PrepareProcess();
    QApplication app(argc, argv);
    QTemporaryDir home;
    if (!bench::PrepareHome(home))
        return 1;
    TDataWork::GetInstance()->ModifySelf([](tagMemberInfo& self) {
        self.userid = kSelf;
        self.nickname = "me";
    });
    StoreMediaToken();
    bench::WaitFor([] { return false; }, 200);

    FirstPaint paint;
    const int64_t start = bench::NowMicros();
    MainWindow window(nullptr);
    window.installEventFilter(&paint);
    window.showMaximized();
    if (!bench::WaitFor([&] { return paint.at != 0; }, 30000)) {
        std::fprintf(stderr, "the hall was never painted\n");
        return 1;
    }
    bench::GuiStallWatch watch;
    CAVZego* zego = CAVZego::GetInstance();
    bench::WaitFor([&] { return zego->IsInitialised(); }, 30000);
    const int64_t engineUp = zego->IsInitialised() ? bench::NowMicros() : 0;
    bench::WaitFor([] { return false; }, 100);
    std::printf("%.1f %.1f %.1f\n", double(paint.at - start) / 1000.0,
                engineUp ? double(engineUp - start) / 1000.0 : -1.0, watch.LongestStallMs());
    zego->Shutdown();
    return 0;
}

struct Figures {
    std::vector<double> painted, engine, stall;
};

bool RunChild(const QString& program, bool coldRegistry, Figures& figures)
{
    QTemporaryDir registryDir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (coldRegistry)
        env.insert(QStringLiteral("GST_REGISTRY"), registryDir.filePath(QStringLiteral("registry.bin")));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--one")});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        std::fprintf(stderr, "a start failed\n");
        return false;
    }
    const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
    if (values.size() != 3)
        return false;
    figures.painted.push_back(values[0].toDouble());
    figures.engine.push_back(values[1].toDouble());
    figures.stall.push_back(values[2].toDouble());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--one") == 0)
        return RunOneStart(argc, argv);
    QCoreApplication app(argc, argv);
    const int starts = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    std::printf("kind        painted_median_ms  painted_max_ms  engine_median_ms  stall_after_paint_max_ms  "
                "(goal: painted <= 200 ms returning, <= 300 ms first start)\n");
    for (bool cold : {false, true}) {
        Figures figures;
        for (int i = 0; i < starts; ++i)
            if (!RunChild(QCoreApplication::applicationFilePath(), cold, figures))
                return 1;
        const bench::Spread painted = bench::SpreadOf(figures.painted);
        const bench::Spread engine = bench::SpreadOf(figures.engine);
        const bench::Spread stall = bench::SpreadOf(figures.stall);
        std::printf("%-11s %17.0f %15.0f %17.0f %25.0f\n", cold ? "first" : "returning", painted.median,
                    painted.max, engine.median, stall.max);
        std::fflush(stdout);
    }
    std::printf("%s\n", qPrintable(bench::MachineLoad()));
    return 0;
}
