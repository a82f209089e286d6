// The toggle picture button: every press flips the state and reports it; the
// owner's SetSelected changes the state without a signal.

#include "ui/uiselectbutton.h"

#include <QSignalSpy>
#include <QtTest>

class TestUISelectButton : public QObject {
    Q_OBJECT
private slots:
    void pressTogglesAndReports();
    void ownerSetsStateSilently();
};

void TestUISelectButton::pressTogglesAndReports()
{
    UISelectButton button;
    button.setObjectName(QStringLiteral("btn_mute"));
    button.resize(30, 30);
    QSignalSpy clicked(&button, &UISelectButton::ButtonClicked);

    QTest::mousePress(&button, Qt::LeftButton);
    QTest::mouseRelease(&button, Qt::LeftButton);
    QTest::mousePress(&button, Qt::RightButton); // any button toggles
    QTest::mouseRelease(&button, Qt::RightButton);
    QTest::mousePress(&button, Qt::LeftButton);

    QCOMPARE(clicked.count(), 3);
    const bool expected[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(clicked.at(i).at(0).value<QObject*>(), &button);
        QCOMPARE(clicked.at(i).at(1).toString(), QStringLiteral("btn_mute"));
        QCOMPARE(clicked.at(i).at(2).toBool(), expected[i]);
    }
    QVERIFY(button.IsSelected());
}

void TestUISelectButton::ownerSetsStateSilently()
{
    UISelectButton button;
    QSignalSpy clicked(&button, &UISelectButton::ButtonClicked);
    button.SetSelected(true);
    QVERIFY(button.IsSelected());
    // The next press starts from the state the owner set.
    QTest::mousePress(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(2).toBool(), false);
    button.SetSelected(true);
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(TestUISelectButton)
#include "tst_uiselectbutton.moc"
