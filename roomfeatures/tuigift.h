#pragma once
// TUIGift: the room's gift panel. For now it keeps its categories and the
// recipient the room names; the gift grid, counts and sending come with the
// gift panel. GUI thread only.

#include <QStringList>
#include <QWidget>

class QLabel;

class TUIGift : public QWidget {
    Q_OBJECT
public:
    explicit TUIGift(QWidget* room);

    void AddCategoryButton(int kind, const QString& name);
    // The gift recipient (user id and shown name).
    void SetGiveTo(int userid, const QString& name);
    // A member left: no longer the recipient.
    void RemoveGiveTo(int userid);
    void UpdateSkin();

    int GiveToId() const { return giveToId; }
    QStringList Categories() const { return categories; }

private:
    QStringList categories;
    int giveToId = 0;
    QLabel* recipient = nullptr;
};
