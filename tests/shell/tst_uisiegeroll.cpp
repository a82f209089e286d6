/*
 * Checks the siege announcement at two levels: the wording built from a siege record and a given
 * moment, and the widget that shows it on a scrolling line. The wording tests pass their own clock
 * value, so held times are exact. The widget tests read back the label, the line and the timer
 * instead. The text configuration is loaded once before any of them, because the wording depends
 * on it.
 */
#include "core/tdatawork.h"
#include "shell/uisiegeroll.h"
#include "ui/scrollinglabel.h"

#include <QLabel>
#include <QtTest>

namespace {
MsgData Siege(int king, const std::string& kingName, int queen, const std::string& queenName, int quantity,
              const std::string& time)
{
    MsgData record;
    record.SetInt("king", king);
    record.SetInt("queen", queen);
    record.SetInt("quantity", quantity);
    record.SetString("king_name", kingName);
    record.SetString("queen_name", queenName);
    record.SetString("time", time);
    return record;
}
} // namespace

class TestSiegeRoll : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(TDataWork::GetInstance()->LoadTextConfig());
        // Finding the last placeholder proves the real template was loaded, not just that loading
        // returned true.
        QVERIFY(GetText("new_siege").contains("%7"));
    }

    void text_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QString>("held");
        const qint64 won = 1700000000;
        // 93784 seconds, with a different number in each unit so that swapped units would show.
        const qint64 d = 86400 + 2 * 3600 + 3 * 60 + 4;
        QTest::newRow("past") << QString::number(won) << won + d << "1天2小时3分4秒";
        QTest::newRow("one minute on") << QString::number(won) << won + d + 60 << "1天2小时4分4秒";
        // Here the time lies after now, and the expected text is that of the same distance in the
        // past.
        QTest::newRow("future") << QString::number(won + d) << won << "1天2小时3分4秒";
        QTest::newRow("empty") << QString() << won << "0天0小时0分0秒";
        // Reading only the leading 12 would give about 19675 days, so the zeros show that the
        // whole string has to be a number.
        QTest::newRow("not a number") << "12ab" << won << "0天0小时0分0秒";
        // 23 digits exceed a 64-bit integer, which must count as no time instead of wrapping.
        QTest::newRow("out of range") << "99999999999999999999999" << won << "0天0小时0分0秒";
    }
    void text()
    {
        QFETCH(QString, time);
        QFETCH(qint64, now);
        QFETCH(QString, held);
        const QString line = UISiegeRoll::SiegeText(Siege(7, "King", 8, "Queen", 30, time.toStdString()), now);
        QVERIFY2(line.contains(held), qPrintable(line));
        QVERIFY(line.startsWith("King(7)用30个骑兵"));
        QVERIFY(line.contains("Queen(8)成为城后"));
    }

    void namesAreTakenAsTheyStand()
    {
        // An empty nickname shows the id alone; a nickname holding a
        // placeholder is not filled in by the later arguments.
        const QString line = UISiegeRoll::SiegeText(Siege(12345, "", 9, "%2%3", 5, "0"), 100);
        QVERIFY2(line.startsWith("(12345)用5个骑兵"), qPrintable(line));
        QVERIFY2(line.contains("%2%3(9)成为城后"), qPrintable(line));
    }

    void markupInNamesIsShownAsText()
    {
        // A winner's nickname that would, read as markup, blow up the font and
        // hide the rest of the line behind a comment.
        UISiegeRoll roll;
        roll.resize(800, 40);
        roll.SetSiege(Siege(5, "<span style='font-size:40px'>NOTICE</span><!--", 8, "<b>Queen</b>", 1, "100"));
        QLabel* label = roll.Line()->Label();
        const QString text = label->text();
        // A rich-text label also returns its source from text(), so this alone doesn't prove the
        // markup is inert; the pixel comparison below does.
        QVERIFY2(text.startsWith("<span style='font-size:40px'>NOTICE</span><!--(5)"), qPrintable(text));
        // Drawn exactly as a plain-text label draws the same characters.
        QWidget holder;
        QLabel plain(&holder);
        plain.setFont(label->font());
        plain.setStyleSheet(label->styleSheet());
        plain.setAttribute(Qt::WA_TranslucentBackground);
        plain.setTextFormat(Qt::PlainText);
        plain.setText(text);
        plain.resize(plain.sizeHint());
        QCOMPARE(label->size(), plain.size());
        QCOMPARE(label->grab().toImage(), plain.grab().toImage());
        // Guards against both labels matching while cutting the line short.
        QVERIFY(label->width() >= QFontMetrics(label->font()).horizontalAdvance(text));
    }

    void noKingKeepsTheLine()
    {
        UISiegeRoll roll;
        const QString sign = roll.Line()->text();
        roll.SetSiege(Siege(0, "Nobody", 8, "Queen", 1, "100"));
        QCOMPARE(roll.Line()->text(), sign);
        roll.SetSiege(Siege(5, "King", 8, "Queen", 1, "100"));
        const QString announced = roll.Line()->text();
        QVERIFY(announced.startsWith("King(5)"));
        // A negative id is ignored like zero, but now with an announcement already up that must
        // survive.
        roll.SetSiege(Siege(-1, "Bad", 8, "Queen", 1, "100"));
        QCOMPARE(roll.Line()->text(), announced);
        QCOMPARE(roll.Timer()->interval(), 60000);
        QVERIFY(roll.Timer()->isActive());
    }
};

// The widgets need the application object this macro creates.
QTEST_MAIN(TestSiegeRoll)
#include "tst_uisiegeroll.moc"
