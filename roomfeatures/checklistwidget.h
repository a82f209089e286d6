#pragma once
// CheckListWidget: the recipient list of the group gift dialog. Each row
// draws a check box with "nickname(id)" as plain text on alternating
// backgrounds; the rows live in a CheckListModel and are drawn by a delegate,
// not one widget each, so thousands of members list and check quickly.
// Clicking a row's box or text (or Space on the current row) toggles it; any
// toggle emits ListUpdate. GUI thread only.

#include "roomfeatures/checklistmodel.h"

#include <QList>
#include <QListView>

class QCheckBox;

class CheckListWidget : public QListView {
    Q_OBJECT
public:
    explicit CheckListWidget(QWidget* parent = nullptr);
    // Replaces the rows with unchecked rows of these members, in order.
    void SetMembers(const std::vector<CheckListModel::Member>& members);
    void Clear();
    int count() const;
    // User ids of the checked rows, in list order.
    QList<int> CheckedIds() const;
    int CheckedCount() const;
    // Checks or unchecks every row with one ListUpdate at the end.
    void SetAllChecked(bool checked);
    CheckListModel* Model() const { return rows; }
    // Where the row's check box (mark and text) is drawn, in viewport coordinates.
    QRect CheckRect(int row) const;

signals:
    void ListUpdate();

private:
    CheckListModel* rows = nullptr;
    // Never shown: lends its style, font and colours to every drawn row.
    QCheckBox* sample = nullptr;
};
