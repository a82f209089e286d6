// The table combo box: rows, delete column, choosing, deleting, popup size.

#include "ui/uicombobox.h"
#include "ui/uicomboboxlist.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>

// Works the combo box mostly through its List(), whose table shows the data columns plus one last
// column for the delete buttons. Only the popup size test shows a window.
class tst_uicombobox : public QObject {
    Q_OBJECT

private slots:
    void insertClampsAndWidensColumns()
    {
        UIComboBox box;
        UIComboBoxList* list = box.List();
        list->AddColumn(80);
        list->AddColumn(120);
        // The delete column sits right after the data columns, so its index equals their number: 2
        // here, 3 once the store widens.
        QCOMPARE(list->DeleteColumn(), 2);
        list->AddRow({"1", "one"});
        // Row numbers out of range are accepted. 99 must land at the end, which rows[3] confirms;
        // the place taken by -1 is not pinned.
        list->InsertRow(-1, {"2", "two"});
        list->InsertRow(99, {"3", "three"});
        list->InsertRow(0, {"0", "zero", "extra"}); // three values into two columns
        QCOMPARE(list->Store()->columnCount(), 3);
        QCOMPARE(list->DeleteColumn(), 3);
        QCOMPARE(list->Table()->columnCount(), 4);
        const std::vector<QStringList> rows = box.GetAllRows();
        QCOMPARE(int(rows.size()), 4);
        QCOMPARE(rows[0], (QStringList{"0", "zero", "extra"}));
        // A row added with two values reads back with an empty third one after the widening.
        QCOMPARE(rows[3], (QStringList{"3", "three", ""}));
        for (int row = 0; row < 4; ++row) {
            QVERIFY(list->DeleteButton(row));
            // isVisibleTo asks whether the button would show if the table did, so it gives a real
            // answer although the box is never shown.
            QVERIFY(!list->DeleteButton(row)->isVisibleTo(list->Table()));
            QVERIFY(!list->Table()->cellWidget(row, 2)); // the old delete column is clear
        }
    }

    void bulkInsertKeepsEveryRowDressed()
    {
        UIComboBox box;
        box.List()->AddColumn(90);
        box.List()->AddColumn(200);
        const int count = 3000;
        for (int i = 0; i < count; ++i)
            box.List()->AddRow({QString::number(i), QStringLiteral("user %1").arg(i)});
        QCOMPARE(box.List()->Table()->rowCount(), count);
        QVERIFY(box.List()->DeleteButton(0));
        QVERIFY(box.List()->DeleteButton(count - 1));
        QCOMPARE(box.List()->Table()->item(count - 1, 1)->text(), QStringLiteral("user %1").arg(count - 1));
    }

    void chooseSelectAndRemove()
    {
        UIComboBox box;
        box.SetDisplayColumn(1);
        box.List()->AddColumn(80);
        box.List()->AddColumn(120);
        box.List()->AddRow({"10", "  alice  "});
        box.List()->AddRow({"20", "bob"});
        QSignalSpy chosen(&box, &UIComboBox::SelectItem);
        QVERIFY(box.SelectRow(0));
        // The values come back trimmed, while the row was added with blanks around the name.
        QCOMPARE(box.CurrentValues, (QStringList{"10", "alice"}));
        QCOMPARE(chosen.count(), 0); // no signal from code
        QVERIFY(!box.SelectRow(5));

        box.SetCurrentRow(1);
        QCOMPARE(box.text(), QStringLiteral("bob"));
        // The arguments are a column and the value sought in it: 20 in column 0 matches bob's row.
        // The second call finds no such row and returns false.
        QVERIFY(box.RemoveItem(0, 20)); // the current entry is gone with its row
        QVERIFY(box.CurrentValues.isEmpty());
        QVERIFY(box.text().isEmpty());
        QVERIFY(!box.RemoveItem(0, 20));
        QCOMPARE(int(box.GetAllRows().size()), 1);
    }

    void deleteButtonRemovesRow()
    {
        UIComboBox box;
        box.List()->AddColumn(80);
        box.List()->AddRow({"1", "a"});
        box.List()->AddRow({"2", "b"});
        // Row 1 is chosen but row 0 gets deleted: the choice is cleared even though its own row
        // remains.
        box.SelectRow(1);
        QSignalSpy deleted(&box, &UIComboBox::ItemDeleted);
        QPushButton* button = box.List()->DeleteButton(0);
        QVERIFY(button);
        button->click();
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted[0][1].toStringList(), (QStringList{"1", "a"}));
        QVERIFY(box.CurrentValues.isEmpty());
        QVERIFY(box.text().isEmpty());
        QCOMPARE(box.List()->Table()->rowCount(), 1);
        QVERIFY(!box.DeleteRow(3));
    }

    void popupSize_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("editWidth");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("visibleRows");
        // The popup shows 1 to 10 rows: 25 rows give 10, none still gives 1, and 3 stay 3. Its
        // width is the larger of the edit's and the list's own, so an edit of 400 beats 351.
        QTest::newRow("many rows") << 25 << 150 << 351 << 10;
        QTest::newRow("no rows") << 0 << 150 << 351 << 1;
        QTest::newRow("wide edit") << 3 << 400 << 400 << 3;
    }

    void popupSize()
    {
        QFETCH(int, rows);
        QFETCH(int, editWidth);
        QFETCH(int, width);
        QFETCH(int, visibleRows);
        QWidget window;
        UIComboBox box(&window);
        box.setFixedWidth(editWidth);
        box.List()->AddColumn(90);
        box.List()->AddColumn(200);
        for (int i = 0; i < rows; ++i)
            box.List()->AddRow({QString::number(i), "x"});
        window.show();
        box.ShowPopup();
        QCOMPARE(box.List()->width(), width);
        // At 22 pixels a row, ten visible rows make 220 plus the table's frame above and below.
        QCOMPARE(box.List()->height(), 22 * visibleRows + 2 * box.List()->Table()->frameWidth());
        box.List()->hide();
    }
};

QTEST_MAIN(tst_uicombobox)
#include "tst_uicombobox.moc"
