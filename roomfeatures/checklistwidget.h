#pragma once
// CheckListWidget: the recipient list of the group gift dialog, one check box
// per member ("u_<id>" as its name, "nickname(id)" as plain text), rows on
// alternating backgrounds. Any toggle emits ListUpdate. GUI thread only.

#include <QList>
#include <QListWidget>

class CheckListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit CheckListWidget(QWidget* parent = nullptr);
    void AddRow(int userid, const QString& nickname);
    // User ids of the checked rows, in list order.
    QList<int> CheckedIds() const;
    int CheckedCount() const;
    // Checks or unchecks every row with one ListUpdate at the end.
    void SetAllChecked(bool checked);

signals:
    void ListUpdate();

private:
    bool quiet = false;
};
