#pragma once
// CheckListModel: the rows of the group gift recipient list, one member each
// ("u_<id>" as its key, "nickname(id)" as plain text, checked or not). A
// refill is one reset and checking every row one change, so thousands of
// members cost no signal per row. GUI thread only.

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <utility>
#include <vector>

class CheckListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int KeyRole = Qt::UserRole + 1;   // "u_<id>"
    static constexpr int UserIdRole = Qt::UserRole + 2;

    using Member = std::pair<int, QString>; // user id, nickname

    explicit CheckListModel(QObject* parent = nullptr);

    // Replaces every row with unchecked rows of these members, in order.
    void SetMembers(const std::vector<Member>& members);
    void Clear();
    void SetChecked(int row, bool checked);
    void Toggle(int row);
    void SetAllChecked(bool checked);
    bool IsChecked(int row) const;
    // User ids of the checked rows, in list order.
    QList<int> CheckedIds() const;
    int CheckedCount() const { return checkedCount; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A single row changed its check state (not sent by SetAllChecked).
    void Toggled(int row, bool checked);

private:
    struct Row {
        int userid = 0;
        QString text;
        bool checked = false;
    };
    std::vector<Row> rows;
    int checkedCount = 0;
};
