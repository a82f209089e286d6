// Dialog base: button routing, posted events and the source rule, keys, drag.

#include "core/mainevent.h"
#include "ui/tdialogbase.h"
#include "ui/testinstall.h"
#include "ui/uibutton.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class RecordingDialog : public TDialogBase {
public:
    explicit RecordingDialog(const QString& form)
        : TDialogBase(form)
    {
    }
    struct Event {
        int code;
        int slot;
        int source;
        uint64_t seq;
    };
    QList<Event> events;
    QStringList clicks;
    int firstShows = 0;

    void OnButtonClicked(QObject* sender, QString name) override
    {
        clicks << name;
        TDialogBase::OnButtonClicked(sender, name);
    }
    int OnMainEvent(int code, int param) override
    {
        events.append({code, param, CurrentEventSource(), CurrentEventSeq()});
        return 0;
    }
    void OnFirstShow() override
    {
        ++firstShows;
        TDialogBase::OnFirstShow();
    }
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
        QTest::mousePress(close, Qt::LeftButton);
        QCOMPARE(dialog.clicks.last(), QStringLiteral("btn_close"));
        QVERIFY(!dialog.isVisible());

        dialog.show();
        QCOMPARE(dialog.firstShows, 1); // shown again: no second first-show
        qobject_cast<QPushButton*>(dialog.Registry().FindWidget(QStringLiteral("btn_cancel")))->click();
        QVERIFY(!dialog.isVisible());
    }

    void postedEventsFollowTheSourceRule()
    {
        RecordingDialog dialog{QString()};
        QCoreApplication::postEvent(&dialog, new mainEvent(9, 4, 3, 77));
        QCoreApplication::processEvents();
        QCOMPARE(dialog.events.size(), 1);
        QCOMPARE(dialog.events[0].code, 9);
        QCOMPARE(dialog.events[0].slot, 4);
        QCOMPARE(dialog.events[0].source, 3);
        QCOMPARE(dialog.events[0].seq, uint64_t(77));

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
        QTest::newRow("y 60") << 60 << int(Qt::LeftButton) << true;
        QTest::newRow("y 61") << 61 << int(Qt::LeftButton) << false;
        QTest::newRow("right") << 10 << int(Qt::RightButton) << false;
    }

    void dragStartsInTopBand()
    {
        QFETCH(int, y);
        QFETCH(int, button);
        QFETCH(bool, drags);
        RecordingDialog dialog{QString()};
        dialog.resize(200, 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mousePress(&dialog, Qt::MouseButton(button), Qt::NoModifier, QPoint(100, y));
        QCOMPARE(dialog.Dragging(), drags);
        QTest::mouseRelease(&dialog, Qt::MouseButton(button), Qt::NoModifier, QPoint(100, y));
        QVERIFY(!dialog.Dragging());
    }

private:
    QTemporaryDir home;
};

QTEST_MAIN(tst_tdialogbase)
#include "tst_tdialogbase.moc"
