// The member list and its member card show a nickname exactly as the member
// chose it, next to the member's id.

#include "roomfeatures/tmemberinfopanel.h"
#include "roomfeatures/tuimember.h"

#include <QLabel>
#include <QListWidget>
#include <QtTest>

class TestTUIMember : public QObject {
    Q_OBJECT
private slots:
    void nicknameAsItStands_data();
    void nicknameAsItStands();
};

void TestTUIMember::nicknameAsItStands_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::newRow("plain") << QString::fromUtf8("小明");
    QTest::newRow("placeholders") << QStringLiteral("a%1b%2c");
    QTest::newRow("markup") << QStringLiteral("<b>big</b><!--");
}

void TestTUIMember::nicknameAsItStands()
{
    QFETCH(QString, nickname);
    tagMemberInfo member;
    member.userid = 4711;
    member.nickname = nickname.toStdString();
    const QString expected = nickname + QStringLiteral("(4711)");

    TUIMember panel(nullptr);
    panel.AddMember(0, member);
    auto* list = panel.findChild<QListWidget*>(QStringLiteral("member_list"));
    QVERIFY(list);
    QCOMPARE(list->item(0)->text(), expected);

    TMemberInfoPanel card(nullptr);
    card.SetInfo(member);
    auto* label = card.findChild<QLabel*>();
    QVERIFY(label);
    QCOMPARE(label->text(), expected);
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

QTEST_MAIN(TestTUIMember)
#include "tst_tuimember.moc"
