// Toasts close themselves; the confirmation box answers OK, Cancel and Escape.

#include "ui/testinstall.h"
#include "ui/toastwidget.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
// Acts on the confirmation box once its modal loop runs.
void WhenModal(std::function<void(ToastWidget*)> act)
{
    // The timer fires only once an event loop runs, so WhenModal must be called before the call
    // that blocks. The function is captured by copy because WhenModal has returned by then.
    QTimer::singleShot(0, [act]() {
        auto* box = qobject_cast<ToastWidget*>(QApplication::activeModalWidget());
        QVERIFY(box);
        act(box);
    });
}
} // namespace

class tst_toastwidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(testinstall::Prepare(home));
    }

    void toastSlidesInAndDeletesItself()
    {
        // QPointer turns null when the toast is deleted, so the end can be awaited without
        // touching a dead object.
        QPointer<ToastWidget> toast = ToastWidget::ShowToast(QStringLiteral("room not found"), 100);
        QVERIFY(toast);
        QVERIFY(toast->isVisible());
        QVERIFY(!toast->isModal());
        // A toast has no OK button and returns null here, unlike the box that Confirm opens.
        QVERIFY(!toast->OkButton());
        QCOMPARE(toast->MessageLabel()->text(), QStringLiteral("room not found"));
        QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 10000);
    }

    void confirmAnswers_data()
    {
        // 0 clicks OK, 1 clicks Cancel and 2 presses Escape.
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("answer");
        QTest::newRow("ok") << 0 << true;
        QTest::newRow("cancel") << 1 << false;
        QTest::newRow("escape") << 2 << false;
    }

    void confirmAnswers()
    {
        QFETCH(int, action);
        QFETCH(bool, answer);
        WhenModal([action](ToastWidget* box) {
            QCOMPARE(box->width(), 360);
            if (action == 0)
                box->OkButton()->click();
            else if (action == 1)
                box->CancelButton()->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        // Returns only after the box is answered, hence the action scheduled above.
        QCOMPARE(ToastWidget::Confirm(QStringLiteral("send the gifts?")), answer);
    }

    void gradientStaysLightOnDarkSkins()
    {
        TDataWork::GetInstance()->SetThemeIndex(0); // (20, 200, 40)
        const QColor top = ToastWidget::GradientTop();
        // Two blends toward white: c * 0.2, then * 0.18, plus the white share.
        QCOMPARE(top, QColor(LightenColorToName(LightenColor(testinstall::ThemeColor(0), 0.8), 0.82)));
        // Red 20 becomes 20 * 0.2 + 204 = 208, then 208 * 0.18 + 209.1, about 246. Even a channel
        // of 0 ends near 245, so the limit of 240 holds for any theme colour.
        QVERIFY(top.red() > 240 && top.green() > 240 && top.blue() > 240);
    }

private:
    QTemporaryDir home;
};

QTEST_MAIN(tst_toastwidget)
#include "tst_toastwidget.moc"
