#pragma once
// dialog_group_gift: one gift, in one quantity, to many members of the room.
// The user filters and checks recipients, picks a gift by category, sees the
// total and confirms; the room sends one request 33 (at most 201
// recipients, all that the request carries). Every opening lists the
// candidates again under the filter the box shows. GUI thread only.

#include "ui/tdialogbase.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class CheckListWidget;
class RoomActions;
class TFButton;
class TItemList;

class dialog_group_gift : public TDialogBase {
    Q_OBJECT
public:
    static constexpr int kMaxRecipients = 201;

    dialog_group_gift(QWidget* parent, RoomActions* room);
    // Refills the candidates and the list and shows the dialog.
    void LoadUsers();
    // Validates and sends.
    void SendGroupGift();
    // The total of the checked rows, the quantity and the chosen gift (64-bit).
    int64_t Total();
    void ChooseGift(int giftId);
    void ApplyFilter(int index);

    CheckListWidget* Recipients() const { return recipients; }
    TItemList* Grid() const { return grid; }
    // The modal question and the notices (tests answer and record them).
    std::function<bool(const QString& text)> confirm;
    std::function<void(const QString& key)> notify;

    void OnButtonClicked(QObject* sender, QString name) override;

private:
    struct Candidate {
        int userid = 0;
        QString nickname;
    };
    void ChooseCategory(const QString& buttonName);
    void ShowCount();
    template <class T> T* Find(const char* name) const;

    RoomActions* room = nullptr;
    int quantity = 0;
    int giftId = -1;
    CheckListWidget* recipients = nullptr;
    TItemList* grid = nullptr;
    std::vector<Candidate> candidates;
    QList<TFButton*> categoryButtons;
    std::vector<std::string> categoryNames;
};
