/*
 * Keeps the member list in two parallel vectors, ids and row widgets, plus a hash from id to
 * widget, and has a delegate paint the rows. Every change alters all three containers between the
 * matching begin and end calls of the Qt model, so attached views stay in step with the rows. Row
 * lookups read the vectors and membership tests the hash. When painting, the delegate asks
 * WidgetAt for the row's widget and lets it draw inside the row's rectangle.
 */
#include "roomfeatures/membermodel.h"

#include "core/tdatawork.h"
#include "roomfeatures/tmemberitem.h"

#include <QPainter>

#include <algorithm>

MemberModel::MemberModel(QObject* parent) : QAbstractTableModel(parent) {}

int MemberModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

int MemberModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant MemberModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= Count())
        return QVariant();
    if (role == Qt::DisplayRole || role == kUserIdRole)
        return ids[size_t(index.row())];
    return QVariant();
}

int MemberModel::Add(int userid, TMemberItem* item)
{
    return InsertAt(Count(), userid, item);
}

int MemberModel::InsertAt(int row, int userid, TMemberItem* item)
{
    if (items.contains(userid))
        return -1;
    // A row outside the list goes to the nearest end: with 3 entries, row 9 becomes 3 and appends,
    // row -2 becomes 0.
    row = std::clamp(row, 0, Count());
    beginInsertRows(QModelIndex(), row, row);
    ids.insert(ids.begin() + row, userid);
    widgets.insert(widgets.begin() + row, item);
    items.insert(userid, item);
    endInsertRows();
    return row;
}

bool MemberModel::RemoveUser(int userid)
{
    if (!items.contains(userid))
        return false;
    const int row = IndexOf(userid);
    beginRemoveRows(QModelIndex(), row, row);
    ids.erase(ids.begin() + row);
    widgets.erase(widgets.begin() + row);
    items.remove(userid);
    endRemoveRows();
    return true;
}

void MemberModel::Clear()
{
    Reset({});
}

void MemberModel::Reset(std::vector<std::pair<int, TMemberItem*>> entries)
{
    beginResetModel();
    ids.clear();
    widgets.clear();
    items.clear();
    ids.reserve(entries.size());
    widgets.reserve(entries.size());
    for (const auto& entry : entries) {
        // The first pair of a repeated id wins, and skipping the later ones keeps ids, widgets and
        // items the same size.
        if (items.contains(entry.first))
            continue; // one entry per member
        ids.push_back(entry.first);
        widgets.push_back(entry.second);
        items.insert(entry.first, entry.second);
    }
    endResetModel();
}

int MemberModel::IndexOf(int userid) const
{
    // An absent id is answered without a scan, and the search below then surely finds its id, so
    // the result is a valid row.
    if (!items.contains(userid))
        return -1;
    const auto found = std::find(ids.begin(), ids.end(), userid);
    return int(found - ids.begin());
}

int MemberModel::UserIdAt(int row) const
{
    return row >= 0 && row < Count() ? ids[size_t(row)] : -1;
}

TMemberItem* MemberModel::WidgetAt(int row) const
{
    return row >= 0 && row < Count() ? widgets[size_t(row)] : nullptr;
}

MemberItemDelegate::MemberItemDelegate(MemberModel* shown, QObject* parent)
    : QStyledItemDelegate(parent), model(shown)
{
}

QColor MemberItemDelegate::RowBackground(bool selected, int row)
{
    const QString theme = TDataWork::GetInstance()->GetThemeColor();
    if (selected)
        return QColor(LightenColorName(theme, 0.55));
    if (row % 2 == 0)
        return QColor(LightenColorName(theme, 0.82));
    return QColor(QStringLiteral("#FFFFFF"));
}

void MemberItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!painter || !model)
        return;
    painter->save();
    painter->fillRect(option.rect, RowBackground(option.state & QStyle::State_Selected, index.row()));
    if (TMemberItem* item = model->WidgetAt(index.row())) {
        // PaintRow gets a rectangle that starts at 0,0, so the origin moves to the row's corner
        // first; restore() undoes this for the next row.
        painter->translate(option.rect.topLeft());
        item->PaintRow(painter, QRect(0, 0, option.rect.width(), option.rect.height()));
    }
    painter->restore();
}

QSize MemberItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(0, 40);
}
