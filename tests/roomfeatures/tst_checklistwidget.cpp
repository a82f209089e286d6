// The recipient list of the group gift dialog: rows in member order with
// their keys and plain texts, what a click or Space toggles (the box and its
// text, not the empty rest of the row), one ListUpdate per toggle and one per
// "check all", and a refill that leaves nothing checked.

#include "roomfeatures/checklistwidget.h"

#include <QSignalSpy>
#include <QtTest>

// Each test builds its own list from the same three members, so no checks carry over from one test
// to the next. Results are read back through both the model's roles and the widget's CheckedIds
// and CheckedCount.
class TestCheckListWidget : public QObject {
    Q_OBJECT
private slots:
    void rows();
    void clicks_data();
    void clicks();
    void spaceTogglesTheCurrentRow();
    void checkAllAndRefill();

private:
    static std::vector<CheckListModel::Member> Members()
    {
        // The ids are out of numeric order, so a list that sorted them would give 3, 7, 12 and
        // fail. The tags must show as plain text. Filling "%1(%2)" with two chained arg calls
        // would turn the last name into "a&b12(12)".
        return {{7, QStringLiteral("amy")}, {3, QStringLiteral("<b>bo</b>")}, {12, QStringLiteral("a&b%2")}};
    }
};

void TestCheckListWidget::rows()
{
    CheckListWidget list;
    list.SetMembers(Members());
    QCOMPARE(list.count(), 3);
    // A name holding an argument marker stays as it is.
    const QStringList texts{"amy(7)", "<b>bo</b>(3)", "a&b%2(12)"};
    const QStringList keys{"u_7", "u_3", "u_12"};
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = list.Model()->index(row);
        QCOMPARE(index.data().toString(), texts[row]);
        QCOMPARE(index.data(CheckListModel::KeyRole).toString(), keys[row]);
        QCOMPARE(index.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }
    QCOMPARE(list.CheckedCount(), 0);
}

void TestCheckListWidget::clicks_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("toggles");
    QTest::newRow("on the mark") << "mark" << true;
    QTest::newRow("on the text") << "text" << true;
    QTest::newRow("right of the box") << "beyond" << false;
}

void TestCheckListWidget::clicks()
{
    QFETCH(QString, where);
    QFETCH(bool, toggles);
    CheckListWidget list;
    list.resize(400, 200);
    list.SetMembers(Members());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Row 1 is the member with id 3. The box must end more than 20 pixels before the viewport's
    // edge, or the "beyond" point, 5 pixels from that edge, could land inside it.
    const QRect box = list.CheckRect(1);
    QVERIFY(box.isValid() && box.right() < list.viewport()->width() - 20);
    const QPoint at = where == "mark"   ? QPoint(box.left() + 6, box.center().y())
                      : where == "text" ? QPoint(box.right() - 3, box.center().y())
                                        : QPoint(list.viewport()->width() - 5, box.center().y());
    // The spy starts after SetMembers, so only signals from the clicks are counted.
    QSignalSpy updates(&list, &CheckListWidget::ListUpdate);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(list.CheckedIds(), toggles ? QList<int>{3} : QList<int>{});
    QCOMPARE(updates.count(), toggles ? 1 : 0);
    // A second click on the same point undoes the first: the ids go from {3} back to empty while
    // the signal count reaches 2. Beyond the box both stay at nothing.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(list.CheckedIds(), QList<int>{});
    QCOMPARE(updates.count(), toggles ? 2 : 0);
}

void TestCheckListWidget::spaceTogglesTheCurrentRow()
{
    CheckListWidget list;
    list.SetMembers(Members());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Space acts on the current row, so one has to be set first; row 2 holds id 12.
    list.setCurrentIndex(list.Model()->index(2));
    QTest::keyClick(&list, Qt::Key_Space);
    QCOMPARE(list.CheckedIds(), QList<int>{12});
    QCOMPARE(list.CheckedCount(), 1);
}

void TestCheckListWidget::checkAllAndRefill()
{
    CheckListWidget list;
    list.SetMembers(Members());
    QSignalSpy updates(&list, &CheckListWidget::ListUpdate);
    list.SetAllChecked(true);
    QCOMPARE(updates.count(), 1);
    QCOMPARE(list.CheckedIds(), (QList<int>{7, 3, 12}));
    QCOMPARE(list.CheckedCount(), 3);
    // This change goes through the model directly, and the widget's ids and count must follow it,
    // from three to two.
    list.Model()->SetChecked(0, false);
    QCOMPARE(list.CheckedIds(), (QList<int>{3, 12}));
    QCOMPARE(list.CheckedCount(), 2);
    list.SetAllChecked(false);
    QCOMPARE(list.CheckedCount(), 0);
    // Everything is checked again before the refill; otherwise the zero count afterwards would
    // prove nothing.
    list.SetAllChecked(true);
    list.SetMembers({{5, QStringLiteral("cy")}});
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.CheckedCount(), 0);
    QCOMPARE(list.CheckedIds(), QList<int>{});
}

QTEST_MAIN(TestCheckListWidget)
#include "tst_checklistwidget.moc"
