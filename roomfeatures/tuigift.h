#pragma once
// TUIGift: the room's gift panel: category tabs, the gift grid, the send bar
// (recipient, quantity, lock) and the speaker bar (anonymous box, speaker
// button, speaker-pane toggle). A gift click asks the room to send at once.
// GUI thread only.

#include "ui/uiwidget.h"

#include <QList>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class RoomActions;
class TItemList;
class UIComboBox;
class UISelectButton;

class TUIGift : public UIWidget {
    Q_OBJECT
public:
    TUIGift(RoomActions* room, QWidget* parent = nullptr);

    // The integer is not read (the room passes 0).
    void AddCategoryButton(int kind, QString name);
    void SetGiveTo(int userid, QString name);
    void RemoveGiveTo(int userid);
    // The user's recipient row (and the box, when it is the recipient) shows `name`.
    void RenameGiveTo(int userid, QString name);
    void UpdateSkin();

    // Read by the room's gift request.
    bool IsAnonymous() const;
    // The chosen recipient's user id, 0 when none.
    int GiveToId() const;
    TItemList* Grid() const { return grid; }
    UIComboBox* Recipients() const { return recipients; }
    QComboBox* Quantity() const { return quantity; }
    QPushButton* LockButton() const { return lockButton; }
    QPushButton* SpeakerButton() const { return speakerButton; }
    UISelectButton* Toggle() const { return toggle; }
    const QList<QPushButton*>& CategoryButtons() const { return categoryButtons; }
    // The clock of the click debounce (the system tick count; tests set their own).
    void SetTickSource(std::function<uint32_t()> source) { tickSource = std::move(source); }

    // A gift cell was clicked (the grid's ItemClicked).
    void OnGiftClicked(int giftId);

private:
    QString CategoryStyle(const QString& checkedColor) const;
    QString SpeakerStyle() const;
    void BuildSendBar();
    void BuildSpeakerBar();

    RoomActions* room = nullptr;
    QList<QPushButton*> categoryButtons;
    QWidget* categoryRow = nullptr;
    TItemList* grid = nullptr;
    UIComboBox* recipients = nullptr;
    QComboBox* quantity = nullptr;
    QPushButton* lockButton = nullptr;
    QCheckBox* anonymous = nullptr;
    QPushButton* speakerButton = nullptr;
    UISelectButton* toggle = nullptr;
    bool expanded = true;
    uint32_t lastClick = 0;
    std::function<uint32_t()> tickSource;
};
