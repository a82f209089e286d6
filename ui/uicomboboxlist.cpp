/*
 * Shows a combo box's rows as a popup table and passes the user's choices and deletions to the
 * owner. InsertRow writes each text to the store and to the table under the same row number; the
 * table has one column more, for the delete buttons. Mouse moves set hoveredRow, from which row
 * colours and button visibility follow. A click on a text cell goes to the owner's ChooseRow, a
 * click on a button to its DeleteRow. The column layout must be up to date before a row is
 * dressed, so InsertRow checks it first.
 */
#include "ui/uicomboboxlist.h"

#include "ui/uicombobox.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const char kHoveredProperty[] = "rowHovered";

const QString kPlainStyle = QStringLiteral(
    "QPushButton{border: none; background: transparent; padding: 0px;}"
    "QPushButton:hover{background: #FEE2E2; border-radius: 9px;}"
    "QPushButton:pressed{background: #FECACA;}");
// Differs from the plain style only in the resting background, which is the colour SetRowHover
// paints, so the button blends into its row.
const QString kHoveredStyle = QStringLiteral(
    "QPushButton{border: none; background: #EAF4FF; padding: 0px;}"
    "QPushButton:hover{background: #FEE2E2; border-radius: 9px;}"
    "QPushButton:pressed{background: #FECACA;}");

// The item backgrounds repeat the colours of RowColor and SetRowHover; change them together to
// keep the rows uniform.
const QString kTableStyle = QStringLiteral(
    "QTableView{color: #333333; font-size: 14px; border: 1px solid #D9D2C6; background-color: white;"
    " gridline-color: #CECCC8;}"
    "QTableView::item{background-color: #FFFFFF; color: #333333;}"
    "QTableView::item:alternate{background-color: #F8FAFC; color: #333333;}"
    "QTableView::item:selected{background-color: #E7E0D8; color: #5C5348; font-weight: normal;}"
    "QTableView::item:hover{background-color: #EAF4FF; color: #333333;}"
    "QHeaderView::section{background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F0F0F0,"
    " stop:0.5 #EAEAEA, stop:1 #F0F0F0); border: 0px solid #D9D2C6; border-bottom: 1px solid #D1D1D1;"
    " border-right: 1px solid #D1D1D1; color: #5C5348; font-size: 12px; font-weight: normal;}"
    "QScrollBar:vertical{background-color: #E0E0E0; width: 12px; border-radius: 6px;}"
    "QScrollBar::handle:vertical{background-color: #E0E0E0; border-radius: 6px; min-height: 20px;}"
    "QScrollBar::handle:vertical:hover{background-color: #CECECE;}"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{height: 0px; background: none;}");

QPixmap Cross(const QColor& color)
{
    // The size matches the icon size set on the button. A new QPixmap has undefined content, hence
    // the transparent fill before painting.
    QPixmap picture(14, 14);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(3, 3, 11, 11);
    painter.drawLine(11, 3, 3, 11);
    return picture;
}

QTableWidgetItem* NewCell(const QString& text, const QColor& background)
{
    auto* item = new QTableWidgetItem(text);
    item->setBackground(background);
    return item;
}
} // namespace

UIComboBoxList::UIComboBoxList(UIComboBox* ownerBox)
    : QWidget(ownerBox, Qt::Popup | Qt::FramelessWindowHint)
    , owner(ownerBox)
{
    setAttribute(Qt::WA_MouseTracking);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table = new QTableWidget(this);
    table->setMinimumSize(1, 1); // the drop-down sets its own height, down to one row
    layout->addWidget(table);

    table->setShowGrid(false);
    QHeaderView* header = table->horizontalHeader();
    header->hide();
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setSectionsMovable(false);
    header->setDefaultAlignment(Qt::AlignLeft);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setAlternatingRowColors(true);
    // The table emits cellEntered without a pressed mouse button only while tracking is on, and
    // the hover logic depends on that signal.
    table->setMouseTracking(true);
    table->viewport()->setMouseTracking(true);
    table->viewport()->installEventFilter(this);
    table->setStyleSheet(kTableStyle);

    store = new QStandardItemModel(); // owned here, deleted in the destructor

    crossIcon.addPixmap(Cross(QColor(QStringLiteral("#B91C1C"))), QIcon::Normal);
    crossIcon.addPixmap(Cross(QColor(QStringLiteral("#991B1B"))), QIcon::Active);
    crossIcon.addPixmap(Cross(QColor(QStringLiteral("#991B1B"))), QIcon::Selected);

    connect(table, &QTableWidget::cellEntered, this, &UIComboBoxList::OnCellEntered);
    connect(table, &QTableWidget::clicked, this, &UIComboBoxList::OnClicked);
}

UIComboBoxList::~UIComboBoxList()
{
    delete store;
}

// The colour belongs to the position, not to the row's data: 0 is #FFFFFF, 1 is #F8FAFC, 2 is
// #FFFFFF again.
QColor UIComboBoxList::RowColor(int row)
{
    return QColor(row % 2 ? QStringLiteral("#F8FAFC") : QStringLiteral("#FFFFFF"));
}

// Afterwards the store has as many columns as widths were added: with 80 and 120 it has 2, and the
// delete column is index 2.
void UIComboBoxList::AddColumn(int width)
{
    columnWidths.push_back(width);
    store->setColumnCount(static_cast<int>(columnWidths.size()));
    RebuildColumns();
    table->setColumnWidth(static_cast<int>(columnWidths.size()) - 1, width);
}

void UIComboBoxList::AddRow(const QStringList& values)
{
    InsertRow(store->rowCount(), values);
}

void UIComboBoxList::InsertRow(int index, const QStringList& values)
{
    if (index < 0 || index > store->rowCount())
        index = store->rowCount();
    // Columns are rebuilt only when they change, and only the new row is
    // dressed, so that filling a list row by row stays linear.
    if (store->columnCount() < values.size()) {
        // A row with more texts than columns widens the store: with 2 columns and 3 texts it goes
        // to 3, and the delete column moves from 2 to 3.
        store->setColumnCount(values.size());
        RebuildColumns();
    } else if (deleteColumn != store->columnCount()) {
        // deleteColumn is -1 before the first build; it also differs when the store's column count
        // was changed through Store().
        RebuildColumns();
    }
    store->insertRow(index);
    table->insertRow(index);
    const QColor color = RowColor(index);
    for (int i = 0; i < values.size(); ++i) {
        store->setItem(index, i, new QStandardItem(values[i]));
        table->setItem(index, i, NewCell(values[i], color));
    }
    // Rows from the insert position on have moved down: with row 3 hovered, an insert at 1 makes
    // it 4. This must precede the button refresh, which would otherwise take a row inserted at the
    // hovered index for the hovered one.
    if (hoveredRow >= index)
        ++hoveredRow;
    RefreshDeleteButton(index);
}

void UIComboBoxList::RebuildColumns()
{
    const int columns = store->columnCount();
    const int oldDelete = deleteColumn;
    table->setColumnCount(columns + 1);
    // When the store grows from 2 to 3 columns, the old buttons sit in column 2, now a data
    // column, and are taken out. If the table shrank past the old delete column, its cells are
    // gone already.
    if (oldDelete >= 0 && oldDelete != columns && oldDelete < table->columnCount()) {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (QWidget* button = table->cellWidget(row, oldDelete)) {
                table->removeCellWidget(row, oldDelete);
                button->deleteLater();
            }
        }
    }
    const int sized = qMin(columns, static_cast<int>(columnWidths.size()));
    for (int i = 0; i < sized; ++i)
        table->setColumnWidth(i, columnWidths[static_cast<size_t>(i)]);
    deleteColumn = columns;
    table->setColumnWidth(deleteColumn, deleteColumnWidth);
    RefreshDeleteButtons();
}

QPushButton* UIComboBoxList::DeleteButton(int row) const
{
    if (deleteColumn < 0)
        return nullptr;
    return qobject_cast<QPushButton*>(table->cellWidget(row, deleteColumn));
}

void UIComboBoxList::SetButtonHovered(QPushButton* button, bool hovered)
{
    // The last state is kept as a property on the button, so the style sheet is set only on a
    // change. A new button has no such property and is styled on the first call, whatever the
    // state.
    const QVariant current = button->property(kHoveredProperty);
    if (!current.isValid() || current.toBool() != hovered) {
        button->setStyleSheet(hovered ? kHoveredStyle : kPlainStyle);
        button->setProperty(kHoveredProperty, hovered);
    }
}

QPushButton* UIComboBoxList::MakeDeleteButton()
{
    auto* button = new QPushButton(table);
    button->setIcon(crossIcon);
    button->setIconSize(QSize(14, 14));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("删除"));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    button->setFlat(true);
    button->hide();
    // Captures the button instead of a row number, because the row's number can change before the
    // click.
    connect(button, &QPushButton::clicked, this, [this, button]() { OnDeleteClicked(button); });
    return button;
}

// Creates the cell and the button only if missing, then shows or hides the button by hoveredRow,
// so callers update hoveredRow first. A row out of range, such as the -1 for no hover, is ignored.
void UIComboBoxList::RefreshDeleteButton(int row)
{
    if (deleteColumn < 0 || row < 0 || row >= table->rowCount())
        return;
    if (!table->item(row, deleteColumn)) {
        QTableWidgetItem* item = NewCell(QString(), RowColor(row));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table->setItem(row, deleteColumn, item);
    }
    QPushButton* button = DeleteButton(row);
    if (!button) {
        button = MakeDeleteButton();
        table->setCellWidget(row, deleteColumn, button);
        button->hide();
    }
    const bool hovered = row == hoveredRow;
    SetButtonHovered(button, hovered);
    button->setVisible(hovered);
}

void UIComboBoxList::RefreshDeleteButtons()
{
    if (deleteColumn < 0)
        return;
    for (int row = 0; row < table->rowCount(); ++row)
        RefreshDeleteButton(row);
}

// Paints the row and styles its button, but leaves hoveredRow and the button's visibility to the
// caller.
void UIComboBoxList::SetRowHover(int row, bool hovered)
{
    if (row < 0 || row >= table->rowCount())
        return;
    const QColor color = hovered ? QColor(QStringLiteral("#EAF4FF")) : RowColor(row);
    for (int column = 0; column < table->columnCount(); ++column) {
        QTableWidgetItem* item = table->item(row, column);
        // A row with fewer texts than columns has cells without an item, and the background needs
        // one to carry it.
        if (!item) {
            item = new QTableWidgetItem();
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            table->setItem(row, column, item);
        }
        item->setBackground(color);
    }
    if (QPushButton* button = DeleteButton(row))
        SetButtonHovered(button, hovered);
}

void UIComboBoxList::ClearHover()
{
    SetRowHover(hoveredRow, false);
    hoveredRow = -1;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (QPushButton* button = DeleteButton(row)) {
            SetButtonHovered(button, false);
            button->hide();
        }
    }
}

// Repaints every row by its present index, where ClearHover repaints just the hovered one.
void UIComboBoxList::ResetHover()
{
    hoveredRow = -1;
    for (int row = 0; row < table->rowCount(); ++row) {
        SetRowHover(row, false);
        if (QPushButton* button = DeleteButton(row))
            button->hide();
    }
}

void UIComboBoxList::OnCellEntered(int row, int)
{
    if (row < 0 || row >= table->rowCount()) {
        ClearHover();
        return;
    }
    const int old = hoveredRow;
    if (row != old) {
        SetRowHover(old, false);
        hoveredRow = row;
    }
    SetRowHover(row, true);
    // Both calls read hoveredRow, so they come after its update: going from row 2 to 5 hides the
    // button of 2 and shows that of 5. On the first entry old is -1 and is ignored.
    RefreshDeleteButton(old);
    RefreshDeleteButton(row);
}

void UIComboBoxList::OnClicked(const QModelIndex& index)
{
    // The column after the last data column is the delete column; a click beside its button must
    // not choose the row.
    if (!index.isValid() || index.column() == store->columnCount())
        return;
    if (owner->ChooseRow(index.row()))
        hide();
}

// Finds the row by searching the delete column for the button. The pointer is not used after
// DeleteRow, as the button may go with its row.
void UIComboBoxList::OnDeleteClicked(QPushButton* button)
{
    int found = -1;
    for (int row = 0; row < table->rowCount() && deleteColumn >= 0; ++row) {
        if (table->cellWidget(row, deleteColumn) == button) {
            found = row;
            break;
        }
    }
    if (found >= 0 && found < store->rowCount())
        owner->DeleteRow(found);
    // Row numbers may have shifted, so the hover is dropped until the next cellEntered.
    ClearHover();
    RefreshDeleteButtons();
}

bool UIComboBoxList::eventFilter(QObject* watched, QEvent* event)
{
    // Moving onto a delete button, a child of the viewport, sends the viewport no Leave, so the
    // button stays visible under the pointer.
    if (watched == table->viewport() && event->type() == QEvent::Leave)
        ClearHover();
    return QWidget::eventFilter(watched, event);
}
