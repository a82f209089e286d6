// The emoticon picker on eight folders of 1,000 small pictures each: the
// first show (building the picker, listing the folders and filling the first
// page) and page turns through the categories, as median and 99th percentile.
// Goal: first show under 300 ms, page turn p99 under 50 ms.
//
//   bench_emojipicker [turns]     (default 400; run under xvfb-run)

#include "bench/benchutil.h"
#include "core/tdatawork.h"
#include "room/temojiwidget.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

bool WriteFolders(const QString& root)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    for (const QString& name : TEmojiWidget::CategoryNames()) {
        const QString folder = root + "/data/Emotions/" + name;
        if (!QDir().mkpath(folder))
            return false;
        for (int i = 0; i < 1000; ++i) {
            image.fill(QColor::fromHsv((i * 7) % 360, 200, 230));
            if (!image.save(QStringLiteral("%1/p%2.png").arg(folder).arg(i)))
                return false;
        }
    }
    return true;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

} // namespace

int main(int argc, char** argv)
{
    bench::PrepareProcess();
    QApplication app(argc, argv);
    const int turns = argc > 1 ? std::max(1, atoi(argv[1])) : 400;
    QTemporaryDir home;
    if (!home.isValid() || !WriteFolders(home.path())) {
        std::fprintf(stderr, "cannot lay out the emoticon folders\n");
        return 1;
    }
    qputenv("OSTRA_HOME", home.path().toUtf8());
    TDataWork::GetInstance()->LoadTextConfig();

    {
        // The program shows windows before the picker: the platform's first
        // window and fonts are not the picker's cost.
        QWidget warm;
        warm.resize(200, 100);
        warm.show();
        QApplication::processEvents();
    }
    const int64_t start = bench::NowMicros();
    TEmojiWidget picker(nullptr);
    const double builtMs = double(bench::NowMicros() - start) / 1000.0;
    picker.setGeometry(100, 100, 520, 300);
    picker.show();
    QApplication::processEvents();
    const double firstShowMs = double(bench::NowMicros() - start) / 1000.0;

    std::vector<double> turnMs;
    const QStringList categories = TEmojiWidget::CategoryNames();
    for (int i = 0; i < turns; ++i) {
        const int64_t before = bench::NowMicros();
        if (picker.NextButton()->isEnabled())
            picker.ShowNextPage();
        else
            picker.SelectCategory(categories.at((categories.indexOf(picker.CurrentCategory()) + 1) % categories.size()));
        picker.repaint();
        turnMs.push_back(double(bench::NowMicros() - before) / 1000.0);
    }
    std::printf("first show: %.1f ms, of which building %.1f ms (8 folders x 1000 pictures, 72 cells)\n",
                firstShowMs, builtMs);
    std::printf("page turn over %d turns: median %.2f ms, p99 %.2f ms, max %.2f ms\n", turns, Percentile(turnMs, 0.5),
                Percentile(turnMs, 0.99), Percentile(turnMs, 1.0));
    return 0;
}
