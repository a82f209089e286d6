/*
 * Keeps the rows in a vector beside a running count of the checked ones, so the count is read
 * without a scan. Single changes, from Toggle or setData, go through SetChecked, which adjusts the
 * count and signals; refills and SetAllChecked set the count themselves. Code that changes a check
 * state must keep the two in step.
 */
#include "roomfeatures/checklistmodel.h"

CheckListModel::CheckListModel(QObject* parent) : QAbstractListModel(parent) {}

void CheckListModel::SetMembers(const std::vector<Member>& members)
{
    beginResetModel();
    rows.clear();
    rows.reserve(members.size());
    // Both values go in through one arg call, so a nickname that contains "%2" stays as typed:
    // user 7 named "%2" shows as "%2(7)", where two chained calls would give "7(7)".
    for (const Member& m : members)
        rows.push_back({m.first, QStringLiteral("%1(%2)").arg(m.second, QString::number(m.first)), false});
    checkedCount = 0;
    endResetModel();
}

void CheckListModel::Clear()
{
    SetMembers({});
}

void CheckListModel::SetChecked(int row, bool checked)
{
    // Leaving when the state is already the wanted one keeps checkedCount from being counted twice
    // and sends no signal for a change that did not happen.
    if (row < 0 || row >= int(rows.size()) || rows[size_t(row)].checked == checked)
        return;
    rows[size_t(row)].checked = checked;
    checkedCount += checked ? 1 : -1;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::CheckStateRole});
    // Sent last, so a listener that asks for the count or the checked ids already gets the new
    // state.
    emit Toggled(row, checked);
}

void CheckListModel::Toggle(int row)
{
    // A row out of range reads as unchecked, and SetChecked then ignores it.
    SetChecked(row, !IsChecked(row));
}

void CheckListModel::SetAllChecked(bool checked)
{
    for (Row& r : rows)
        r.checked = checked;
    checkedCount = checked ? int(rows.size()) : 0;
    // An empty list has no first or last index to report.
    if (!rows.empty())
        emit dataChanged(index(0), index(int(rows.size()) - 1), {Qt::CheckStateRole});
}

bool CheckListModel::IsChecked(int row) const
{
    return row >= 0 && row < int(rows.size()) && rows[size_t(row)].checked;
}

QList<int> CheckListModel::CheckedIds() const
{
    QList<int> ids;
    for (const Row& r : rows) {
        if (r.checked)
            ids.append(r.userid);
    }
    return ids;
}

int CheckListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant CheckListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows.size()))
        return {};
    const Row& r = rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return r.text;
    case Qt::CheckStateRole: return r.checked ? Qt::Checked : Qt::Unchecked;
    case KeyRole: return QStringLiteral("u_%1").arg(r.userid);
    case UserIdRole: return r.userid;
    default: return {};
    }
}

bool CheckListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= int(rows.size()))
        return false;
    // Only the full Checked value checks the row; a partial state counts as unchecked.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags CheckListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::NoItemFlags;
}
