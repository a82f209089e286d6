#pragma once
// MemberModel: a one-column list of member ids with the row widget that paints
// each; the row widgets belong to the member panel. MemberItemDelegate paints
// a row's background and lets its row widget paint the rest. Lookups by id go
// through a hash, so a list of thousands answers "is this member here" at
// once; only a row's position needs a pass over the ids. GUI thread only.

#include <QAbstractTableModel>
#include <QHash>
#include <QStyledItemDelegate>

#include <vector>

class TMemberItem;

class MemberModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kUserIdRole = Qt::UserRole + 1;

    explicit MemberModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Nothing when the id is listed already; the row of the new entry or -1.
    int Add(int userid, TMemberItem* item);
    // Inserts at `row` clamped to 0 .. count; -1 when the id is listed already.
    int InsertAt(int row, int userid, TMemberItem* item);
    // False when the id is not listed.
    bool RemoveUser(int userid);
    void Clear();
    // Replaces every entry in one reset.
    void Reset(std::vector<std::pair<int, TMemberItem*>> entries);

    bool Contains(int userid) const { return items.contains(userid); }
    int IndexOf(int userid) const;
    int UserIdAt(int row) const;
    TMemberItem* WidgetAt(int row) const;
    TMemberItem* WidgetOf(int userid) const { return items.value(userid); }
    std::vector<int> UserIds() const { return ids; }
    int Count() const { return int(ids.size()); }

private:
    std::vector<int> ids;
    std::vector<TMemberItem*> widgets;
    QHash<int, TMemberItem*> items;
};

class MemberItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MemberItemDelegate(MemberModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The background of a row: selected, even or odd (the skin's colour).
    static QColor RowBackground(bool selected, int row);

private:
    MemberModel* model;
};
