// The tab button: a click marks it selected and reports its object name; the
// owner clears the mark of the other tabs.

#include "ui/tfbutton.h"

#include <QSignalSpy>
#include <QtTest>

class TestTFButton : public QObject {
    Q_OBJECT
private slots:
    void clickSelectsAndReports();
};

void TestTFButton::clickSelectsAndReports()
{
    TFButton tab(QStringLiteral("Gifts"));
    tab.setObjectName(QStringLiteral("tab_gift"));
    tab.resize(60, 24);
    QSignalSpy selected(&tab, &TFButton::Select);
    QVERIFY(!tab.IsSelected());

    QTest::mouseClick(&tab, Qt::LeftButton);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("tab_gift"));
    QVERIFY(tab.IsSelected());

    tab.SetSelected(false);
    QVERIFY(!tab.IsSelected());
    QCOMPARE(selected.count(), 1);
}

QTEST_MAIN(TestTFButton)
#include "tst_tfbutton.moc"
