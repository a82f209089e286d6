// The gift runway: where a line starts, how it moves and wraps, what a gift
// line replaces, the level icon sizes, and names shown as plain text.

#include "room/tpanelrunway.h"
#include "roomtestutil.h"
#include "ui/uiimage.h"

#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QtTest>

// Feeds a TPanelRunWay lottery and gift messages and reads back the geometry, labels and images of
// the line it carries. Each test builds its own strip, so tests share only the temporary home and
// the gift list that initTestCase loads, which Qt Test runs first. Scrolling is driven by calling
// ScrollStep directly: no test enters an event loop, so the strip's timer cannot add steps of its
// own and exact positions can be compared.
class TestRunway : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lotteryStartsAtTheRightEdgeAndScrolls();
    void giftReplacesTheLine();
    void giftAloneStillMoves();
    void lineWrapsAtItsOwnWidth();
    void tallLineSitsAtFive();
    void levelIconSizes_data();
    void levelIconSizes();

private:
    QString Icon(int w, int h);
    QTemporaryDir home;
};

void TestRunway::initTestCase()
{
    QVERIFY(roomtest::Prepare(home));
    // Gift id 5 is what the tests pass to ShowGift; giftReplacesTheLine expects its name from this
    // list.
    TDataWork::GetInstance()->SetGiftList(R"({"error":0,"data":[{"id":5,"name":"钻戒","price":520,"category":"豪华"}]})");
}

// Writes a solid image of exactly the given size and returns its path. The size is part of the
// file name, so data rows don't overwrite each other's icons.
QString TestRunway::Icon(int w, int h)
{
    const QString path = home.path() + QStringLiteral("/icon%1x%2.png").arg(w).arg(h);
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    image.save(path);
    return path;
}

void TestRunway::lotteryStartsAtTheRightEdgeAndScrolls()
{
    QWidget host;
    host.resize(600, 60);
    TPanelRunWay strip(&host);
    strip.setGeometry(0, 0, 600, 60);
    strip.ShowLottery(QStringLiteral("<b>A</b>"), QStringLiteral("B"), 10, QStringLiteral("5000"),
                      QStringLiteral("03-07 21:15"));
    TRoolRunWay* line = strip.Line();
    QVERIFY(line);
    QCOMPARE(line->x(), 600);
    QCOMPARE(line->y(), qMax(5, (60 - line->height()) / 2));
    QCOMPARE(line->NameLabel(0)->text(), QStringLiteral("<b>A</b>"));
    QCOMPARE(line->NameLabel(0)->textFormat(), Qt::PlainText);
    QCOMPARE(line->NameLabel(3)->text(), QStringLiteral("10"));
    QCOMPARE(line->NameLabel(5)->text(), QStringLiteral("5000"));
    QVERIFY(strip.ScrollTimer()->isActive());
    QCOMPARE(strip.ScrollTimer()->interval(), 30);
    strip.ScrollStep();
    strip.ScrollStep();
    // Two steps of 2 pixels: 600 to 596.
    QCOMPARE(line->x(), 596);
}

void TestRunway::giftReplacesTheLine()
{
    TPanelRunWay strip(nullptr);
    strip.resize(600, 60);
    strip.ShowLottery(QStringLiteral("A"), QStringLiteral("B"), 10, QStringLiteral("5000"), QStringLiteral("t"));
    TRoolRunWay* line = strip.Line();
    const int lotteryWidth = line->width();
    // Fifty steps take the line from 600 to 500, so finding it at 600 afterwards proves that the
    // gift restarted it.
    for (int i = 0; i < 50; ++i)
        strip.ScrollStep();
    strip.ShowGift(QStringLiteral("S(s)"), QStringLiteral("R(r)"), QString(), QString(), QString(), QString(), 5);
    QCOMPARE(strip.Line(), line); // reused
    QCOMPARE(line->x(), 600);
    QCOMPARE(line->NameLabel(2)->text(), QStringLiteral("钻戒"));
    QVERIFY(line->NameLabel(5)->isHidden()); // the lottery's total is gone
    QVERIFY(line->width() != lotteryWidth);
}

void TestRunway::giftAloneStillMoves()
{
    TPanelRunWay strip(nullptr);
    strip.resize(600, 60);
    strip.ShowGift(QStringLiteral("S"), QStringLiteral("R"), QString(), QString(), QString(), QString(), 5);
    QVERIFY(strip.ScrollTimer()->isActive());
}

void TestRunway::lineWrapsAtItsOwnWidth()
{
    TPanelRunWay strip(nullptr);
    strip.resize(2000, 60);
    strip.ShowLottery(QStringLiteral("A"), QStringLiteral("B"), 1, QStringLiteral("1"), QStringLiteral("t"));
    TRoolRunWay* line = strip.Line();
    QVERIFY(line->width() < 2000);
    line->move(-line->width() - 1, line->y());
    strip.ScrollStep();
    QCOMPARE(line->x(), line->width() - 2); // inside the strip, not at its right edge
}

void TestRunway::tallLineSitsAtFive()
{
    TPanelRunWay strip(nullptr);
    strip.setFixedHeight(20);
    strip.resize(600, 20);
    strip.ShowLottery(QStringLiteral("A"), QStringLiteral("B"), 1, QStringLiteral("1"), QStringLiteral("t"));
    // Centring would give a negative y here, for example (20 - 28) / 2 = -4, so the minimum of 5
    // applies.
    QVERIFY(strip.Line()->height() > 20);
    QCOMPARE(strip.Line()->y(), 5);
}

void TestRunway::levelIconSizes_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QSize>("shown");
    // Not scaled in proportion: 80x30 at 61 wide would be about 23 high, not 26.
    QTest::newRow("tall") << 80 << 30 << QSize(61, 26);
    QTest::newRow("small") << 60 << 20 << QSize(60, 20);
    QTest::newRow("missing") << 0 << 0 << QSize(67, 28); // keeps the size it had
}

void TestRunway::levelIconSizes()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QSize, shown);
    TPanelRunWay strip(nullptr);
    strip.resize(600, 60);
    // No test writes none.png, so the zero-size row asks for an icon that cannot be loaded.
    const QString icon = w > 0 ? Icon(w, h) : home.path() + QStringLiteral("/none.png");
    strip.ShowGift(QStringLiteral("S"), QStringLiteral("R"), QString(), QString(), icon, QString(), 5);
    const QList<UIImage*> images = strip.Line()->findChildren<UIImage*>();
    bool found = false;
    for (UIImage* image : images) {
        if (image->ImagePath() == icon || (w == 0 && image->isVisible() && image->size() == shown))
            found = image->size() == shown;
    }
    QVERIFY(found);
}

QTEST_MAIN(TestRunway)
#include "tst_runway.moc"
