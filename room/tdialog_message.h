#pragma once
// TDialog_Message: the composer of room notices (mode 1) and speaker
// messages (mode 2), written in a font of their own that is remembered in
// user.cfg. The text goes out through the chat input's composition and the
// room's Request_RoomNotify. One per room window, created hidden on first use
// and kept; its emoticon picker is its own. GUI thread only.

#include "room/chatcompose.h"
#include "ui/tdialogbase.h"

class QLabel;
class QTextEdit;
class TEmojiWidget;
class TWndRoom;

class TDialog_Message : public TDialogBase {
    Q_OBJECT
public:
    TDialog_Message(int mode, TWndRoom* room, QWidget* parent = nullptr);
    ~TDialog_Message() override;

    // Sets the mode (1 notice, 2 speaker; others keep the title) and shows the dialog.
    void SetMode(int mode);
    int Mode() const { return mode; }

    void UpdateSkin() override;
    void OnButtonClicked(QObject* sender, QString name) override;

    // The fragment that Send hands over ("" for blanks only).
    QString ComposeFragment() const;
    void Send();
    // Puts the font on the editor and stores it in user.cfg.
    void ApplyFont();
    void SyncFontControls();
    void ShowEmojiPicker();

    const InputFont& Font() const { return font; }
    QTextEdit* Editor() const { return editor; }
    TEmojiWidget* EmojiPicker() const { return picker; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnFontButton(QObject* sender, QString name, bool selected);

    InputFont font;
    int mode = 1;
    TWndRoom* room = nullptr;
    QTextEdit* editor = nullptr;
    TEmojiWidget* picker = nullptr;
    QLabel* title = nullptr;
};
