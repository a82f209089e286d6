/*
 * Shows one column of a drop-down's current row in a line edit. The rows are kept twice, as a
 * model in Store() and as visible cells in Table(), and removals and text changes are applied to
 * both by row index. CurrentValues caches the current row's texts, so methods that change or
 * remove rows must also bring it and the edit text up to date. ChooseRow announces a selection
 * through SelectItem, whereas SelectRow and SetCurrentRow change it without that signal.
 */
#include "ui/uicombobox.h"

#include "ui/uicomboboxlist.h"

#include <QDebug>
#include <QIcon>
#include <QPointer>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimer>
#include <QWidgetAction>

UIComboBox::UIComboBox(QWidget* parent)
    : QLineEdit(parent)
{
    dropDown = new UIComboBoxList(this);
    trailingAction = new QWidgetAction(this);
    addAction(trailingAction, QLineEdit::TrailingPosition);
    setStyleSheet(QStringLiteral("QLineEdit{border: 1px solid rgb(182,188,204); border-radius: 0px; padding: 0px 0px;}"));
    connect(trailingAction, &QAction::triggered, this, &UIComboBox::ShowPopup);
}

void UIComboBox::SetIcon(const QString& path)
{
    iconPath = path;
    if (!path.isEmpty())
        trailingAction->setIcon(QIcon(path)); // a missing file leaves the icon blank
}

QStringList UIComboBox::RowValues(int row) const
{
    const QStandardItemModel* store = dropDown->Store();
    QStringList values;
    for (int column = 0; column < store->columnCount(); ++column) {
        const QStandardItem* item = store->item(row, column);
        // A missing cell still adds an empty string, so an index into the list is always a column
        // number.
        values.append(item ? item->text().trimmed() : QString());
    }
    return values;
}

bool UIComboBox::SelectRow(int row)
{
    QTableWidget* table = dropDown->Table();
    if (row < 0 || row >= table->rowCount())
        return false;
    table->setCurrentCell(row, 0);
    table->scrollToItem(table->item(row, 0));
    const QTableWidgetItem* shown = table->item(row, displayColumn);
    setText(shown ? shown->text() : QString());
    // The range check above used the table; a row the store lacks gives an empty list.
    CurrentValues = row < dropDown->Store()->rowCount() ? RowValues(row) : QStringList();
    qDebug() << "combo row selected:" << CurrentValues;
    return true;
}

void UIComboBox::SetCurrentRow(int row)
{
    // A missing row or cell gives an empty text and empty values.
    const QStandardItem* item = dropDown->Store()->item(row, displayColumn);
    setText(item ? item->text().trimmed() : QString());
    CurrentValues = RowValues(row);
}

std::vector<QStringList> UIComboBox::GetAllRows() const
{
    const QStandardItemModel* store = dropDown->Store();
    std::vector<QStringList> rows;
    rows.reserve(static_cast<size_t>(store->rowCount()));
    for (int row = 0; row < store->rowCount(); ++row) {
        QStringList values;
        for (int column = 0; column < store->columnCount(); ++column) {
            const QStandardItem* item = store->item(row, column);
            // Texts are returned untrimmed here, unlike in RowValues.
            values.append(item ? item->text() : QString());
        }
        rows.push_back(values);
    }
    return rows;
}

bool UIComboBox::RemoveItem(int column, const QString& text)
{
    QStandardItemModel* store = dropDown->Store();
    bool removed = false;
    for (int row = 0; row < store->rowCount(); ++row) {
        const QStandardItem* item = store->item(row, column);
        // Only the cell is trimmed, so a search text with outer spaces finds nothing.
        if (item && item->text().trimmed() == text) {
            store->removeRow(row);
            if (row < dropDown->Table()->rowCount())
                dropDown->Table()->removeRow(row);
            removed = true;
            // Only the first match is removed, and later rows have moved up by one.
            break;
        }
    }
    // A current entry that is gone must not stay current (the chat target of a user who left).
    if (!CurrentValues.isEmpty() && CurrentValues.first() == text) {
        CurrentValues.clear();
        clear();
    }
    return removed;
}

bool UIComboBox::RemoveItem(int column, int value)
{
    return RemoveItem(column, QString::number(value));
}

int UIComboBox::SetRowText(int keyColumn, const QString& key, int column, const QString& text)
{
    QStandardItemModel* store = dropDown->Store();
    // setItem would enlarge the model for a column past its end, so such a column is refused.
    if (column < 0 || column >= store->columnCount())
        return 0;
    int changed = 0;
    for (int row = 0; row < store->rowCount(); ++row) {
        const QStandardItem* item = store->item(row, keyColumn);
        if (!item || item->text().trimmed() != key)
            continue;
        // The model deletes the item it replaces, so when column equals keyColumn the pointer item
        // is dead from here on.
        store->setItem(row, column, new QStandardItem(text));
        if (QTableWidgetItem* cell = dropDown->Table()->item(row, column))
            cell->setText(text);
        ++changed;
    }
    // CurrentValues still holds the old text at this point, so the key matches even when the key
    // column itself is being changed.
    if (changed > 0 && column < CurrentValues.size() && CurrentValues.value(keyColumn) == key) {
        CurrentValues[column] = text.trimmed();
        if (column == displayColumn)
            setText(CurrentValues[column]);
    }
    return changed;
}

bool UIComboBox::DeleteRow(int row)
{
    QStandardItemModel* store = dropDown->Store();
    if (row < 0 || row >= store->rowCount())
        return false;
    // Copied before the removal, because the signal below reports the row's former contents.
    const QStringList values = RowValues(row);
    store->removeRow(row);
    if (row < dropDown->Table()->rowCount())
        dropDown->Table()->removeRow(row);
    // The current entry is cleared whichever row was deleted, and before the signal, so a handler
    // already finds it empty.
    CurrentValues.clear();
    clear();
    emit ItemDeleted(this, values);
    return true;
}

bool UIComboBox::ChooseRow(int row)
{
    const QStandardItem* item = dropDown->Store()->item(row, displayColumn);
    // A missing row or cell changes nothing and emits nothing.
    if (!item)
        return false;
    setText(item->text().trimmed());
    CurrentValues = RowValues(row);
    emit SelectItem(this, CurrentValues);
    return true;
}

void UIComboBox::ShowPopup()
{
    QTableWidget* table = dropDown->Table();
    const QPoint position = mapToGlobal(QPoint(0, height()));
    // With columns of 60 and 120 and a delete column of 20 the sum is 215; a field 250 wide raises
    // the list to 250.
    int width = 15 + dropDown->DeleteColumnWidth();
    for (int columnWidth : dropDown->ColumnWidths())
        width += columnWidth;
    width = qMax(width, this->width());
    const int rows = qMin(table->rowCount(), rowLimit);
    // An empty list keeps the height of one row, and a long one stops growing at rowLimit rows.
    const int height = UIComboBoxList::kRowHeight * (rows > 0 ? rows : 1) + 2 * table->frameWidth();
    dropDown->ResetHover();
    dropDown->setGeometry(position.x(), position.y(), width, height);
    dropDown->show();
    dropDown->setFocus(Qt::OtherFocusReason);
    QPointer<UIComboBoxList> guard(dropDown);
    // Runs when control is back in the event loop, clearing hover state that was set while the
    // list was being shown.
    QTimer::singleShot(0, dropDown, [guard]() {
        if (guard)
            guard->ResetHover();
    });
}

void UIComboBox::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    emit EditOutFocus(this);
}
