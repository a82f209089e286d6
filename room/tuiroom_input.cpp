// The room's chat input and its tool bar: the input font with its panel and
// controls, the skin button style, the base button dispatcher and the
// microphone and speaker switches.

#include "room/tuiroom.h"

#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "media/cavzego.h"
#include "room/editfont.h"
#include "ui/uiselectbutton.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDebug>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>


// Keeps the chat input in one font and turns tool bar clicks into actions. The font controls and
// the colour dialog each change one field of inputFont and then call ApplyInputFont(), which puts
// the whole font on the input and stores it. Plain buttons arrive in OnButtonClicked() and on/off
// buttons in OnSelectButton(), where the widget name picks the branch. InitInput() has to find
// chat_text first, since font changes are neither shown nor stored while chatInput is null.
void TUIRoom::InitInput()
{
    if (auto* size = qobject_cast<QComboBox*>(form.FindWidget(QStringLiteral("com_font_size")))) {
        connect(size, &QComboBox::currentTextChanged, this, [this](const QString& text) {
            inputFont.pixelSize = text.toInt();
            ApplyInputFont();
        });
    }
    if (auto* family = qobject_cast<QComboBox*>(form.FindWidget(QStringLiteral("com_font_name")))) {
        connect(family, &QComboBox::currentTextChanged, this, [this](const QString& text) {
            inputFont.family = text;
            ApplyInputFont();
        });
    }
    chatInput = qobject_cast<QTextEdit*>(form.FindWidget(QStringLiteral("chat_text")));
    if (!chatInput)
        return;
    chatInput->installEventFilter(this);
    // Loaded under the same keys that ApplyInputFont() stores under, so the user's last font comes
    // back.
    inputFont = LoadStoredFont(kRoomInputFontKeys);
    ApplyInputFont();
}

void TUIRoom::ApplyInputFont()
{
    if (!chatInput)
        return;
    ApplyAndStoreFont(chatInput, inputFont, kRoomInputFontKeys);
}

void TUIRoom::ApplySkinButtonStyle(QWidget* button)
{
    if (!button)
        return;
    const QString theme = TDataWork::GetInstance()->GetThemeColor();
    // The colours are worked out from the theme at the time of the call, so a button needs another
    // call to follow a later change of theme.
    button->setStyleSheet(
        QStringLiteral("QPushButton{border: none;background-color:%1;color: white;font-size:12px;border-radius: 5px;}"
                       " QPushButton:hover{background-color:%2;} QPushButton:pressed{background-color:%3;}")
            .arg(LightenColorName(theme, 0.1), LightenColorName(theme, 0.02), LightenColorName(theme, 0.01)));
}

// The order matters little except for OpenToolPage(), which both tests the name and acts on it: it
// returns false for a name outside its table, and the chain then goes on to btndownmic.
void TUIRoom::OnButtonClicked(QObject* sender, QString name)
{
    if (name == QLatin1String("btn_font_color")) {
        // The colour dialog runs its own event loop, in which the room may be deleted. The guard
        // is tested before any member is touched again.
        const QPointer<TUIRoom> self(this);
        const QColor chosen = QColorDialog::getColor(inputFont.color, this, GetText(QStringLiteral("ColorSelect")),
                                                     QColorDialog::ShowAlphaChannel);
        // A cancelled dialog gives an invalid colour, which leaves the font as it was.
        if (self && chosen.isValid()) {
            inputFont.color = chosen;
            ApplyInputFont();
        }
    } else if (name == QLatin1String("btn_chat_dice")) {
        SendDice();
    } else if (name == QLatin1String("btn_chat_emoji")) {
        ShowEmojiPicker(qobject_cast<QWidget*>(sender));
    } else if (name == QLatin1String("btn_chat_flower")) {
        ShowFlowerMenu(qobject_cast<QWidget*>(sender));
    } else if (OpenToolPage(name)) {
        // a page of the tool bar
    } else if (name == QLatin1String("btndownmic")) {
        ShowMicMenu(qobject_cast<QWidget*>(sender));
    }
    // Red packets and the exchange come with their own parts of the room.
}

void TUIRoom::OnSelectButton(QObject* sender, QString name, bool selected)
{
    if (name == QLatin1String("btn_chat_font")) {
        // The panel's own visibility decides here, not the selected flag.
        ToggleFontPanel();
    } else if (name == QLatin1String("btn_font_bold")) {
        inputFont.bold = selected;
        ApplyInputFont();
    } else if (name == QLatin1String("btn_font_italic")) {
        inputFont.italic = selected;
        ApplyInputFont();
    } else if (name == QLatin1String("btn_font_underline")) {
        inputFont.underline = selected;
        ApplyInputFont();
    } else if (name == QLatin1String("btnMic")) {
        qDebug() << "OnBtnMic = " << selected;
        // Selected means muted: the button's state is passed on without being inverted.
        CAVZego::GetInstance()->SetMicrophoneMuted(selected);
    } else if (name == QLatin1String("btnSpeak")) {
        // The state is not passed on, because ShowSpeakSlider() reads it from the button.
        ShowSpeakSlider(qobject_cast<QWidget*>(sender));
    }
}

void TUIRoom::ToggleFontPanel()
{
    auto* panel = qobject_cast<QWidget*>(form.FindWidget(QStringLiteral("chat_font_panel")));
    if (!panel)
        return;
    if (auto* tool = qobject_cast<QWidget*>(form.FindWidget(QStringLiteral("chat_tool")))) {
        panel->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        // The panel's bottom edge meets the tool bar's top: with the bar at (300, 700) on the
        // screen and a panel 40 high, it goes to (302, 660). Screen coordinates fit because the
        // flags above made the panel a window.
        panel->move(tool->mapToGlobal(QPoint(2, -panel->height())));
        // A changed text fires the handler from InitInput(), which writes the same value back into
        // inputFont.
        if (auto* size = qobject_cast<QComboBox*>(form.FindWidget(QStringLiteral("com_font_size"))))
            size->setCurrentText(QString::number(inputFont.pixelSize));
        if (auto* family = qobject_cast<QComboBox*>(form.FindWidget(QStringLiteral("com_font_name"))))
            family->setCurrentText(inputFont.family);
        const struct {
            const char* name;
            bool on;
        } toggles[] = {{"btn_font_bold", inputFont.bold},
                       {"btn_font_italic", inputFont.italic},
                       {"btn_font_underline", inputFont.underline}};
        for (const auto& toggle : toggles) {
            if (auto* button = qobject_cast<UISelectButton*>(form.FindWidget(QLatin1String(toggle.name))))
                button->SetSelected(toggle.on);
        }
    }
    panel->setVisible(!panel->isVisible());
}
