// The gift request's rate limit: eleven calls pass from the start of a
// window, the window starts again one whole second after its start, and the
// clock it reads never goes back.

#include "room/giftratelimit.h"

#include <QtTest>

class TestGiftRateLimit : public QObject {
    Q_OBJECT
private slots:
    void windows_data();
    void windows();
    void clockIsMonotonic();
};

void TestGiftRateLimit::windows_data()
{
    QTest::addColumn<QVector<qint64>>("times");
    QTest::addColumn<QString>("passed"); // one character per call
    QVector<qint64> twelve(12, 5000);
    QTest::newRow("twelve in one moment") << twelve << "111111111110";
    QVector<qint64> thirteen = twelve;
    thirteen << 5999 << 6000 << 6000;
    QTest::newRow("a new window after a second") << thirteen << "111111111110" + QStringLiteral("011");
    QVector<qint64> spread;
    for (int i = 0; i < 12; ++i)
        spread << 1000 + i * 90; // all inside the first second
    spread << 2000;
    QTest::newRow("spread over one second") << spread << "1111111111101";
}

void TestGiftRateLimit::windows()
{
    QFETCH(QVector<qint64>, times);
    QFETCH(QString, passed);
    GiftRateLimit limit;
    QString got;
    for (qint64 t : times)
        got += limit.Pass(t) ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(got, passed);
}

void TestGiftRateLimit::clockIsMonotonic()
{
    qint64 last = GiftRateLimit::NowMs();
    for (int i = 0; i < 1000; ++i) {
        const qint64 now = GiftRateLimit::NowMs();
        QVERIFY(now >= last);
        last = now;
    }
}

QTEST_MAIN(TestGiftRateLimit)
#include "tst_giftratelimit.moc"
