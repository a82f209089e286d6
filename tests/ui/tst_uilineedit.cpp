// The rounded line edit: its right button and Return both report the current text.

#include "ui/uilineedit.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestUILineEdit : public QObject {
    Q_OBJECT
private slots:
    void buttonAndReturnReportText();
};

void TestUILineEdit::buttonAndReturnReportText()
{
    UILIneEdit edit;
    edit.resize(200, 30);
    QSignalSpy reported(&edit, &UILIneEdit::rightButtonClicked);

    edit.setText(QStringLiteral("room 42"));
    auto* button = edit.findChild<QPushButton*>();
    QVERIFY(button);
    QCOMPARE(button->width(), 26);
    button->click();
    QCOMPARE(reported.count(), 1);
    QCOMPARE(reported.at(0).at(0).toString(), QStringLiteral("room 42"));

    edit.setText(QStringLiteral("next"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(reported.count(), 2);
    QCOMPARE(reported.at(1).at(0).toString(), QStringLiteral("next"));
}

QTEST_MAIN(TestUILineEdit)
#include "tst_uilineedit.moc"
