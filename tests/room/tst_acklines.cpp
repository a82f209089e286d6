// Forwarded acknowledgement lines (lucky win, thanks, welcome): labels of
// known, unknown and anonymous users, and payloads a peer may have forged.

#include "room/chatcompose.h"
#include "room/chatlines.h"
#include "roomtestutil.h"

#include <QtTest>

// Checks the builders of three acknowledgement lines, which take a payload of ids and text and
// return HTML, or an empty string for a payload they refuse. initTestCase has to run first: it
// registers users 7 and 8, and the rows use 42 and 99 as ids outside that list. A _data slot feeds
// the slot it is named after, and env carries the same settings through all three.
class TestAckLines : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void thanks_data();
    void thanks();
    void welcome_data();
    void welcome();
    void luckyInfo_data();
    void luckyInfo();

private:
    ChatEnv env;
    QTemporaryDir home;
};

void TestAckLines::initTestCase()
{
    QVERIFY(roomtest::Prepare(home));
    roomtest::AddMember(7, "seven", "a7");
    // The nickname is itself markup, so rows that show user 8 also prove the escaping.
    roomtest::AddMember(8, "<eight>", "a8");
    env.installHtml = HtmlEscape(TDataWork::GetSystemPath());
}

void TestAckLines::thanks_data()
{
    QTest::addColumn<int>("sender");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QStringList>("expect"); // empty: no line
    const QString mystery = HtmlEscape(QStringLiteral("神秘人")) + "(0)";
    QTest::newRow("known users") << 7 << "8-3-4" << QStringList{"seven(a7)", "&lt;eight&gt;(a8)", ">4<"};
    QTest::newRow("anonymous gift sender") << 7 << "0-3-4" << QStringList{mystery};
    QTest::newRow("thanking user left") << 42 << "8-3-4" << QStringList{"(42)", "durryid://u_42"};
    // Split at the dashes this has the right three fields, so the count alone would let it
    // through; the middle field's content has to refuse it.
    QTest::newRow("markup in a field") << 7 << "8-<img src=x onerror=alert(1)>-4" << QStringList();
    QTest::newRow("too few fields") << 7 << "8-3" << QStringList();
    QTest::newRow("negative id") << 7 << "-8-3-4" << QStringList();
}

void TestAckLines::thanks()
{
    QFETCH(int, sender);
    QFETCH(QString, payload);
    QFETCH(QStringList, expect);
    const QString line = ThanksLine(sender, payload, env);
    if (expect.isEmpty()) {
        QCOMPARE(line, QString());
        return;
    }
    for (const QString& part : expect)
        QVERIFY2(line.contains(part), qPrintable(line));
}

void TestAckLines::welcome_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("expect");
    const QString mystery = HtmlEscape(QStringLiteral("神秘人")) + "(0)";
    QTest::newRow("known") << "8" << "&lt;eight&gt;(a8)";
    QTest::newRow("zero") << "0" << mystery;
    // Text that is no number falls back to the anonymous name here, while luckyInfo drops the
    // whole line for a winner of that kind.
    QTest::newRow("not a number") << "<script>" << mystery;
    QTest::newRow("unknown user") << "99" << "(99)";
}

void TestAckLines::welcome()
{
    QFETCH(QString, payload);
    QFETCH(QString, expect);
    const QString line = WelcomeLine(7, payload, env);
    QVERIFY2(line.contains(expect), qPrintable(line));
    QVERIFY(line.contains("seven(a7)"));
    QVERIFY(!line.contains("<script>"));
}

void TestAckLines::luckyInfo_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("expect"); // empty: no line
    QTest::newRow("five fields") << "7-3-10-500-8" << "seven(a7)";
    // Surplus dashes belong to the text: with 7, 3 and 10 taken from the front and 8 from the
    // back, 5-0 is left.
    QTest::newRow("dash in the text") << "7-3-10-5-0-8" << ">5-0<";
    QTest::newRow("markup in the text") << "7-3-10-<b>x</b>-8" << "&lt;b&gt;x&lt;/b&gt;";
    QTest::newRow("anonymous winner") << "0-3-10-500-8" << HtmlEscape(QStringLiteral("神秘人")) + "(0)";
    QTest::newRow("too few fields") << "7-3-10-8" << "";
    QTest::newRow("winner not a number") << "x-3-10-500-8" << "";
}

void TestAckLines::luckyInfo()
{
    QFETCH(QString, payload);
    QFETCH(QString, expect);
    const QString line = LuckyInfoLine(payload, env);
    if (expect.isEmpty()) {
        QCOMPARE(line, QString());
        return;
    }
    QVERIFY2(line.contains(expect), qPrintable(line));
    // Rows that yield a line all end in 8, so this link is checked whatever else the row varies.
    QVERIFY(line.contains("durryid://u_8'>&lt;eight&gt;(a8)"));
}

QTEST_GUILESS_MAIN(TestAckLines)
#include "tst_acklines.moc"
