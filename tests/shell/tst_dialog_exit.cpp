/*
 * Checks the exit dialog from the outside: which of its three choices each mode enables, what a
 * choice or the close button does, and where the window can be dragged. Each test builds its own
 * dialog_exit with a mode number and drives it by clicks or hand-made mouse events, then looks at
 * the button_click signal, the visibility or the position. The installation folder made in
 * initTestCase must exist before the first dialog.
 */
#include "hallfixture.h"
#include "shell/dialog_exit.h"
#include "ui/spritebutton.h"
#include "ui/uibutton.h"

#include <QSignalSpy>
#include <QtTest>

class TestDialogExit : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home;

    // A button that is not found reads as disabled, so a false result alone does not prove that
    // the button is there.
    static bool Enabled(dialog_exit& dialog, const char* name)
    {
        auto* button = dialog.findChild<QPushButton*>(name);
        return button && button->isEnabled();
    }

private slots:
    void initTestCase() { QVERIFY(hallfixture::Prepare(home)); }

    void choicesByMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("switchRoom");
        QTest::addColumn<bool>("exitSystem");
        QTest::addColumn<bool>("exitRoom");
        QTest::newRow("hall") << 0 << true << true << false;
        QTest::newRow("room") << 1 << false << false << true;
        // 7 stands for a mode that is neither 0 nor 1: all three choices are open.
        QTest::newRow("other") << 7 << true << true << true;
    }
    void choicesByMode()
    {
        QFETCH(int, mode);
        dialog_exit dialog(mode);
        QCOMPARE(int(dialog.Buttons().size()), 3);
        QCOMPARE(dialog.Buttons()[0]->objectName(), QString("switch_room"));
        QCOMPARE(dialog.Buttons()[2]->objectName(), QString("exit_room"));
        QFETCH(bool, switchRoom);
        QFETCH(bool, exitSystem);
        QFETCH(bool, exitRoom);
        QCOMPARE(Enabled(dialog, "switch_room"), switchRoom);
        QCOMPARE(Enabled(dialog, "exit_system"), exitSystem);
        QCOMPARE(Enabled(dialog, "exit_room"), exitRoom);
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    }

    void choiceEmitsAndCloses()
    {
        dialog_exit dialog(0);
        dialog.show();
        QSignalSpy spy(&dialog, &dialog_exit::button_click);
        dialog.findChild<QPushButton*>("exit_system")->click();
        // QCOMPARE leaves the test on a mismatch, so the next line does not read from an empty
        // spy.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString("exit_system"));
        QVERIFY(!dialog.isVisible());
    }

    void closeButtonEmitsNothing()
    {
        dialog_exit dialog(1);
        dialog.show();
        QSignalSpy spy(&dialog, &dialog_exit::button_click);
        auto* close = qobject_cast<UIButton*>(dialog.Form().FindWidget("btn_close"));
        QVERIFY(close);
        // A press without a release is enough: the dialog must be gone at once.
        QTest::mousePress(close, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(spy.count(), 0);
    }

    void dragOnlyFromTheTopBand()
    {
        dialog_exit dialog(0);
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Read after the window is exposed, since a window manager may place it elsewhere than
        // asked.
        const QPoint start = dialog.pos();
        // Below the 36-pixel band: no drag.
        QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(5, 150));
        // A move has no button of its own, so the held left button goes in the second argument,
        // the set of pressed buttons.
        QMouseEvent lowMove(QEvent::MouseMove, QPoint(45, 190), dialog.mapToGlobal(QPoint(45, 190)), Qt::NoButton,
                            Qt::LeftButton, {});
        QApplication::sendEvent(&dialog, &lowMove);
        // Ends the first press, so the next one starts afresh.
        QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(45, 190));
        QCOMPARE(dialog.pos(), start);
        // In the band: the window follows the pointer.
        QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(5, 10));
        QMouseEvent move(QEvent::MouseMove, QPoint(45, 50), dialog.mapToGlobal(QPoint(45, 50)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(&dialog, &move);
        // From (5, 10) to (45, 50) the pointer went 40 pixels each way, and so must the window.
        QCOMPARE(dialog.pos(), start + QPoint(40, 40));
    }
};

QTEST_MAIN(TestDialogExit)
#include "tst_dialog_exit.moc"
