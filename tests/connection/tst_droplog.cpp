// Lines about dropped messages: one per message up to a burst per window, the
// rest counted and said once a later window opens.

#include "connection/droplog.h"
#include "logcapture.h"

#include <QtTest>

class TestDropLog : public QObject {
    Q_OBJECT
private slots:
    void burstThenCountInNextWindow_data();
    void burstThenCountInNextWindow();
};

void TestDropLog::burstThenCountInNextWindow_data()
{
    QTest::addColumn<uint>("start"); // tick of the first drop
    QTest::newRow("from zero") << 0u;
    QTest::newRow("across the tick's wrap") << uint(0xFFFFFFFFu - 1000u);
}

void TestDropLog::burstThenCountInNextWindow()
{
    QFETCH(uint, start);
    DropLog drops;
    LogCapture log;
    for (int i = 0; i < DropLog::kBurst + 30; ++i)
        drops.Line(start + uint32_t(i), DropLog::DropText(200, 8, "no decoder for this id"));
    QCOMPARE(log.Count("dropped message mainid:200 datalen:8: no decoder for this id"), DropLog::kBurst);
    QCOMPARE(log.Count("more dropped messages"), 0);

    drops.Line(start + DropLog::kWindowMs + 5, DropLog::DropText(201, 3, "x"));
    QCOMPARE(log.Count("30 more dropped messages were not logged"), 1);
    QCOMPARE(log.Count("dropped message mainid:201 datalen:3: x"), 1);
    drops.Line(start + DropLog::kWindowMs + 6, DropLog::DropText(201, 3, "x"));
    QCOMPARE(log.Count("more dropped messages"), 1); // said once
}

QTEST_GUILESS_MAIN(TestDropLog)
#include "tst_droplog.moc"
