// The lucky-gift win display: the multiple's digits centred in the window,
// the picture it paints, and its closing itself after a short while.

#include "room/uishowwin.h"
#include "roomtestutil.h"

#include <QDir>
#include <QImage>
#include <QtTest>

class TestUIShowWin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void digitsAreCentred_data();
    void digitsAreCentred();
    void paintsAndClosesItself();

private:
    QTemporaryDir home;
};

void TestUIShowWin::initTestCase()
{
    QVERIFY(roomtest::Prepare(home));
    const QString from = TestSourceDir() + QStringLiteral("/install/skin/room/win/");
    const QString to = home.path() + QStringLiteral("/skin/room/win/");
    QVERIFY(QDir().mkpath(to));
    for (const QString& file : QDir(from).entryList(QDir::Files))
        QVERIFY(QFile::copy(from + file, to + file));
}

void TestUIShowWin::digitsAreCentred_data()
{
    QTest::addColumn<int>("multiple");
    QTest::addColumn<int>("digits");
    QTest::newRow("5") << 5 << 1;
    QTest::newRow("50") << 50 << 2;
    QTest::newRow("500") << 500 << 3;
    QTest::newRow("12345") << 12345 << 5;
}

void TestUIShowWin::digitsAreCentred()
{
    QFETCH(int, multiple);
    QFETCH(int, digits);
    UIShowWin win(nullptr);
    win.ShowWin(multiple);
    int timesX = 0;
    const QVector<int> at = win.DigitPositions(&timesX);
    QCOMPARE(at.size(), digits);
    for (int i = 1; i < at.size(); ++i)
        QCOMPARE(at.at(i) - at.at(i - 1), 24); // one digit picture wide, no gaps
    QCOMPARE(timesX, at.last() + 24);
    // The digits and the 18-pixel times sign sit in the middle, within a pixel.
    const int middle = (at.first() + timesX + 18) / 2;
    QVERIFY2(qAbs(middle - 116) <= 1, qPrintable(QStringLiteral("from %1 to %2").arg(at.first()).arg(timesX + 18)));
}

void TestUIShowWin::paintsAndClosesItself()
{
    UIShowWin win(nullptr);
    win.ShowWin(500);
    QVERIFY(win.isVisible());
    QCOMPARE(win.size(), QSize(232, 232));
    QVERIFY(win.windowFlags() & Qt::FramelessWindowHint);
    const QImage shot = win.grab().toImage();
    if (const QString dir = qEnvironmentVariable("OSTRA_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(dir + QStringLiteral("/lottery_win_display.png"));
    // The background picture fills the window and the digits are drawn on it:
    // the digit row differs from the same row of the bare background.
    QImage background(QStringLiteral("%1/skin/room/win/rotate.png").arg(home.path()));
    background = background.convertToFormat(shot.format());
    QVERIFY(qAlpha(shot.pixel(116, 116)) > 0);
    int changed = 0;
    for (int x = 0; x < 232; ++x)
        changed += shot.pixel(x, 150) != background.pixel(x, 150);
    QVERIFY2(changed > 40, qPrintable(QString::number(changed)));
    QTRY_VERIFY_WITH_TIMEOUT(!win.isVisible(), 5000);

    // Shown again, it shows the new multiple and closes again; a multiple
    // with a minus sign draws (as a zero) instead of reading outside the digits.
    win.ShowWin(-7);
    QVERIFY(win.isVisible());
    QCOMPARE(win.Multiple(), -7);
    QCOMPARE(win.DigitPositions(nullptr).size(), 2);
    QVERIFY(!win.grab().isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!win.isVisible(), 5000);
}

QTEST_MAIN(TestUIShowWin)
#include "tst_uishowwin.moc"
