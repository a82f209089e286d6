// The rounded line edit: its right button and Return both report the current text.

#include "ui/uilineedit.h"

#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Watches rightButtonClicked, the one signal that both the inner button and the Return key raise.
class TestUILineEdit : public QObject {
    Q_OBJECT
private slots:
    void buttonAndReturnReportText();
    void returnStaysInTheEdit();
};

void TestUILineEdit::buttonAndReturnReportText()
{
    UILIneEdit edit;
    edit.resize(200, 30);
    QSignalSpy reported(&edit, &UILIneEdit::rightButtonClicked);

    edit.setText(QStringLiteral("room 42"));
    // The button is found by type, so the edit must keep it as a QPushButton child.
    auto* button = edit.findChild<QPushButton*>();
    QVERIFY(button);
    QCOMPARE(button->width(), 26);
    button->click();
    QCOMPARE(reported.count(), 1);
    QCOMPARE(reported.at(0).at(0).toString(), QStringLiteral("room 42"));

    // The text changes between the two reports, so a stale copy of the first would be noticed.
    edit.setText(QStringLiteral("next"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(reported.count(), 2);
    QCOMPARE(reported.at(1).at(0).toString(), QStringLiteral("next"));
}

void TestUILineEdit::returnStaysInTheEdit()
{
    // In a dialog, Return would also press the default button: a second
    // action racing the edit's own.
    QDialog dialog;
    auto* edit = new UILIneEdit(&dialog);
    auto* other = new QPushButton(QStringLiteral("other"), &dialog);
    other->move(0, 40);
    other->setDefault(true);
    QSignalSpy reported(edit, &UILIneEdit::rightButtonClicked);
    QSignalSpy pressed(other, &QPushButton::clicked);
    dialog.show();
    // Focus is set only after the window is exposed, since the keys are meant for an edit in a
    // live dialog.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    edit->setFocus();
    edit->setText(QStringLiteral("VIP"));
    QTest::keyClick(edit, Qt::Key_Return);
    // Key_Enter is the keypad's key and has its own code in Qt, so it is tried apart from Return.
    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(reported.count(), 2);
    // No click on the default button means that neither key press was left for the dialog to act
    // on.
    QCOMPARE(pressed.count(), 0);
    QVERIFY(dialog.isVisible());
}

QTEST_MAIN(TestUILineEdit)
#include "tst_uilineedit.moc"
