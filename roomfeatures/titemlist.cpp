/*
 * Lays gift cells out row by row on a fixed-size content widget inside a scroll area. FillCategory
 * clears the grid and adds one cell per gift, AddItem places each cell after those already there,
 * and a click is passed on by gift id before the other cells are deselected.
 */
#include "roomfeatures/titemlist.h"

#include "core/helpers.h"
#include "core/tdatawork.h"
#include "roomfeatures/imagetextbutton.h"
#include "ui/uistyles.h"
#include "ui/uiwidget.h"

#include <QFileInfo>
#include <QScrollBar>

#include <map>
#include <vector>

TItemList::TItemList(QWidget* parent, int listMode, int columnCount)
    : QScrollArea(parent), columns(columnCount > 0 ? columnCount : 4), mode(listMode)
{
    content = new UIWidget();
    content->SetBackgroundColor(QStringLiteral("#F5F5F5"));
    setWidget(content);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea{border:none;background:#f5f5f5;}") + SCROLLBAR_THIN_STYLE);
}

void TItemList::FillCategory(QString category)
{
    // Deleted at once, so a refill must not be started from within a cell's own click signal.
    for (const Item& item : qAsConst(items))
        delete item.button;
    items.clear();
    std::map<std::string, std::vector<int>> categories;
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->GetGiftTables(nullptr, &categories, nullptr);
    const auto found = categories.find(category.toStdString());
    if (found == categories.end())
        return;
    for (int id : found->second) {
        if (mode == 1 && (id == 1000 || id == 6))
            continue;
        GiftInfo gift;
        // An id without gift data is left out and takes no cell.
        if (dfg->GetGiftInfo(id, &gift))
            AddItem(gift.id, QString::fromStdString(gift.name), QString::fromStdString(gift.icon));
    }
}

void TItemList::AddItem(int giftId, QString name, QString icon)
{
    const QString root = TDataWork::GetSystemPath();
    const std::string fileName = FileNameFromUrl(icon.toStdString());
    QString file = root + QStringLiteral("/skin/res_gift/") + QString::fromStdString(fileName);
    // The icon name comes from an address, so a name that fails the check is not used as a path;
    // it gets the logo, as a missing picture does.
    if (!IsSafeFileName(fileName) || !QFileInfo::exists(file))
        file = root + QStringLiteral("/logo.ico");

    int x = 5;
    int y = 5;
    // Walks past the existing cells to find the next free place. With 4 columns and 64x60 cells, x
    // runs 5, 78, 151, 224; the fifth cell wraps to x 5, y 75.
    for (int count = 1; count <= items.size(); ++count) {
        const QRect cell(x, y, itemSize.width(), itemSize.height());
        x = cell.right() + 10;
        if (count % columns == 0) {
            x = 5;
            y += itemSize.height() + 10;
        }
    }
    const QRect geometry(x, y, itemSize.width(), itemSize.height());
    auto* button = new ImageTextButton(giftId, name, file, content);
    connect(button, &ImageTextButton::Itemclicked, this, &TItemList::OnCellClicked);
    button->setGeometry(geometry);
    button->show();
    items.append({geometry, button});

    // Rounds up: 5 cells in 4 columns make 2 rows, 140 high, or the height of the area if that is
    // larger.
    const int rows = (items.size() + columns - 1) / columns;
    const int width = columns * (itemSize.width() + 10);
    const int height = qMax(rows * (itemSize.height() + 10), this->height());
    content->setFixedSize(width, height);
}

void TItemList::OnCellClicked(QObject* sender, int id)
{
    emit ItemClicked(id);
    for (const Item& item : qAsConst(items)) {
        if (item.button != sender && item.button->IsSelected())
            item.button->SetSelected(false);
    }
}

void TItemList::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    content->move(0, 0);
}
