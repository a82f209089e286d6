// Dialog base: button routing, posted events and the source rule, keys, drag.

#include "core/mainevent.h"
#include "ui/tdialogbase.h"
#include "ui/testinstall.h"
#include "ui/uibutton.h"

#include <QApplication>
#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Drives real TDialogBase dialogs with synthetic clicks, keys, mouse presses and posted events,
// then compares the outcome with what was sent. This subclass notes what reaches the virtual
// handlers: clicks and first shows are passed on to the base afterwards, so the dialog still acts
// on them, while main events are only recorded. Each test builds its own dialog; what they share
// is the home directory, which initTestCase prepares before any of them runs.
class RecordingDialog : public TDialogBase {
public:
    explicit RecordingDialog(const QString& form)
        : TDialogBase(form)
    {
    }
    struct Event {
        int code;
        // Takes the param argument of OnMainEvent, which is the second number given to mainEvent:
        // 4 for mainEvent(9, 4, 3, 77).
        int slot;
        int source;
        uint64_t seq;
    };
    QList<Event> events;
    QStringList clicks;
    int firstShows = 0;

    void OnButtonClicked(QObject* sender, QString name) override
    {
        // Noted before the base acts, so a name the base does nothing with is listed too.
        clicks << name;
        TDialogBase::OnButtonClicked(sender, name);
    }
    int OnMainEvent(int code, int param) override
    {
        // Source and sequence are not parameters; they are asked of the dialog while the event is
        // being handled and copied, so that tests can check them after processEvents() has
        // returned.
        events.append({code, param, CurrentEventSource(), CurrentEventSeq()});
        return 0;
    }
    void OnFirstShow() override
    {
        ++firstShows;
        TDialogBase::OnFirstShow();
    }
    // Lets a test read the inherited drag state between a press and its release.
    bool Dragging() const { return dragging; }
};


class tst_tdialogbase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(testinstall::Prepare(home));
    }

    void topLevelEvenWithParent()
    {
        QWidget owner;
        // The owner is declared first so that the dialog is destroyed before it. A parent that
        // went first would delete its child, here an object on the stack.
        TDialogBase dialog(QStringLiteral("form_basic"), &owner);
        QVERIFY(dialog.isWindow());
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    }

    void buttonsRouteByName()
    {
        RecordingDialog dialog(QStringLiteral("form_basic"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* ok = qobject_cast<QPushButton*>(dialog.Registry().FindWidget(QStringLiteral("btn_ok")));
        QVERIFY(ok);
        ok->setObjectName(QStringLiteral("renamed")); // the name at the time of the click counts
        ok->click();
        QCOMPARE(dialog.clicks, QStringList{QStringLiteral("renamed")});
        QVERIFY(dialog.isVisible()); // an unknown name does nothing

        auto* close = qobject_cast<UIButton*>(dialog.Registry().FindWidget(QStringLiteral("btn_close")));
        QTest::mousePress(close, Qt::RightButton); // only the left button reports
        QCOMPARE(dialog.clicks.size(), 1);
        // A press without a release is enough for this button to report and for the dialog to
        // close, unlike btn_ok above, which is driven by a whole click().
        QTest::mousePress(close, Qt::LeftButton);
        QCOMPARE(dialog.clicks.last(), QStringLiteral("btn_close"));
        QVERIFY(!dialog.isVisible());

        // The dialog has to be open again, or the last check would pass without btn_cancel doing
        // anything.
        dialog.show();
        QCOMPARE(dialog.firstShows, 1); // shown again: no second first-show
        qobject_cast<QPushButton*>(dialog.Registry().FindWidget(QStringLiteral("btn_cancel")))->click();
        QVERIFY(!dialog.isVisible());
    }

    void postedEventsFollowTheSourceRule()
    {
        RecordingDialog dialog{QString()};
        // postEvent takes ownership, so the event must come from the heap. No connection has been
        // set as held yet, and source 3 gets through.
        QCoreApplication::postEvent(&dialog, new mainEvent(9, 4, 3, 77));
        QCoreApplication::processEvents();
        QCOMPARE(dialog.events.size(), 1);
        QCOMPARE(dialog.events[0].code, 9);
        QCOMPARE(dialog.events[0].slot, 4);
        QCOMPARE(dialog.events[0].source, 3);
        QCOMPARE(dialog.events[0].seq, uint64_t(77));

        // With 5 held, the event from source 3 is dropped while those from 5 and 0 arrive, so the
        // list grows from 1 to 3 entries although three events are posted.
        dialog.SetHeldConnection(5);
        QCoreApplication::postEvent(&dialog, new mainEvent(2, 1, 3, 78)); // an old connection
        QCoreApplication::postEvent(&dialog, new mainEvent(3, 2, 5, 79)); // the held one
        QCoreApplication::postEvent(&dialog, new mainEvent(707, 0, 0, 80)); // the app context
        QCoreApplication::processEvents();
        QCOMPARE(dialog.events.size(), 3);
        QCOMPARE(dialog.events[1].code, 3);
        QCOMPARE(dialog.events[2].code, 707);
        QCOMPARE(dialog.events[2].source, 0);
    }

    void returnIsSwallowedEscapeRejects()
    {
        TDialogBase dialog(QStringLiteral("form_basic"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* edit = qobject_cast<QLineEdit*>(dialog.Registry().FindWidget(QStringLiteral("in_panel_edit")));
        // A line edit lets Enter travel on to its dialog, where a plain QDialog would press its
        // default button; the dialog must still be open after both keys.
        QTest::keyClick(edit, Qt::Key_Enter);
        QTest::keyClick(&dialog, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    void dragStartsInTopBand_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("drags");
        // This row and the next pin the limit: with the left button a press at y 60 still starts a
        // drag, one at 61 does not.
        QTest::newRow("y 60") << 60 << int(Qt::LeftButton) << true;
        QTest::newRow("y 61") << 61 << int(Qt::LeftButton) << false;
        // At y 10 the press is well inside the band, so only the button can be the reason that no
        // drag starts.
        QTest::newRow("right") << 10 << int(Qt::RightButton) << false;
    }

    void dragStartsInTopBand()
    {
        QFETCH(int, y);
        QFETCH(int, button);
        QFETCH(bool, drags);
        RecordingDialog dialog{QString()};
        // Tall enough that y 60 and 61 both lie inside the dialog, so the band decides and not the
        // window edge.
        dialog.resize(200, 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mousePress(&dialog, Qt::MouseButton(button), Qt::NoModifier, QPoint(100, y));
        QCOMPARE(dialog.Dragging(), drags);
        QTest::mouseRelease(&dialog, Qt::MouseButton(button), Qt::NoModifier, QPoint(100, y));
        QVERIFY(!dialog.Dragging());
    }

    // Each opening puts the dialog in the middle of the window it belongs to,
    // whole on the screen: the window named as its owner, else its parent's
    // window, else the screen.
    void opensCentredOverItsWindow_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QPoint>("centre");
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect window(100, 80, 500, 400);
        QTest::newRow("owner") << "owner" << window << window.center();
        QTest::newRow("parent") << "parent" << window << window.center();
        QTest::newRow("no window") << "none" << window << screen.center();
        // A window half off the screen: the dialog stays whole on it.
        const QRect edge(screen.right() - 150, screen.bottom() - 100, 500, 400);
        // The 200x100 dialog is pushed back until its right and bottom edges meet the screen's.
        // With screen.right() at 1919 it spans 1720 to 1919, and QRect rounds the centre down to
        // 1819, which is right - 100; the same sum gives bottom - 50.
        QTest::newRow("window at the edge")
            << "owner" << edge << QPoint(screen.right() - 100, screen.bottom() - 50);
    }
    void opensCentredOverItsWindow()
    {
        QFETCH(QString, link);
        QFETCH(QRect, window);
        QFETCH(QPoint, centre);
        QWidget owner;
        owner.setGeometry(window);
        auto* page = new QWidget(&owner); // a page of the window, as a room is
        page->setGeometry(10, 10, 50, 50);
        TDialogBase dialog(QStringLiteral("form_basic"), link == QLatin1String("parent") ? page : nullptr);
        // The owner is named by a page inside the window, yet the expected centre is that of the
        // whole window, so the dialog has to go from the page to its window.
        if (link == QLatin1String("owner"))
            dialog.SetOwnerWindow(page);
        // The expected centre in the edge row is worked out for exactly this size; change both
        // together.
        dialog.setFixedSize(200, 100);
        for (int opening = 0; opening < 2; ++opening) {
            dialog.show();
            QCOMPARE(dialog.frameGeometry().center(), centre);
            dialog.move(0, 0); // moved by the user, then closed and opened again
            dialog.hide();
        }
    }

private:
    // QTemporaryDir removes its directory when destroyed, so it is a member to outlast all the
    // tests.
    QTemporaryDir home;
};

QTEST_MAIN(tst_tdialogbase)
#include "tst_tdialogbase.moc"
