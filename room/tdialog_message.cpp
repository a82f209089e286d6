/*
 * Lets the user write a notice or speaker message, pick its font, colour and emoticons, and send
 * it through the room. The controls change the one font record, and ApplyFont then puts it on the
 * editor and stores it. A send composes the editor's document into a cleaned fragment and empties
 * the editor only when the room has not turned the text down. Widgets are looked up by name in the
 * loaded layout, so their pointers are tested before use.
 */
#include "room/tdialog_message.h"

#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "room/editfont.h"
#include "room/htmlsanitizer.h"
#include "room/temojiwidget.h"
#include "room/twndroom.h"
#include "ui/uiselectbutton.h"

#include <QColorDialog>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

namespace {
// In the same order as the states in SyncFontControls, which pairs the two by position.
const char* const kToggles[] = {"btn_font_bold", "btn_font_italic", "btn_font_underline"};
} // namespace

TDialog_Message::TDialog_Message(int startMode, TWndRoom* owner, QWidget* parent)
    : TDialogBase(QStringLiteral("dialog_message"), parent), mode(startMode), room(owner)
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The cast gives null for a widget that is absent or of another type, and the members that use
    // these pointers test for that.
    editor = qobject_cast<QTextEdit*>(ui.FindWidget(QStringLiteral("edit_message")));
    title = qobject_cast<QLabel*>(ui.FindWidget(QStringLiteral("title")));
    if (editor)
        editor->installEventFilter(this);
    if (auto* size = qobject_cast<QComboBox*>(ui.FindWidget(QStringLiteral("com_font_size")))) {
        connect(size, &QComboBox::currentTextChanged, this, [this](const QString& text) {
            font.pixelSize = text.toInt();
            ApplyFont();
        });
    }
    if (auto* family = qobject_cast<QComboBox*>(ui.FindWidget(QStringLiteral("com_font_name")))) {
        connect(family, &QComboBox::currentTextChanged, this, [this](const QString& text) {
            font.family = text;
            ApplyFont();
        });
    }
    for (const char* name : kToggles) {
        if (auto* button = qobject_cast<UISelectButton*>(ui.FindWidget(QLatin1String(name))))
            connect(button, &UISelectButton::ButtonClicked, this, &TDialog_Message::OnFontButton);
    }
    // The stored font is loaded before the controls and the editor are set from it. ApplyFont
    // writes the font back to the store, so calling it earlier would replace the user's choice
    // with the defaults.
    font = LoadStoredFont(kNotifyFontKeys);
    SyncFontControls();
    ApplyFont();
    // Called from a constructor, this runs the version of this class, not one of a derived class.
    UpdateSkin();
}

TDialog_Message::~TDialog_Message()
{
    delete picker; // a window of its own, made without a parent
}

void TDialog_Message::SetMode(int newMode)
{
    mode = newMode;
    if (mode == 1)
        setWindowTitle(GetText(QStringLiteral("send_notify")));
    else if (mode == 2)
        setWindowTitle(GetText(QStringLiteral("send_speak")));
    if (title) {
        title->setText(windowTitle());
        title->setStyleSheet(QStringLiteral("color:%1;").arg(InvertColorName(TDataWork::GetInstance()->GetThemeColor())));
    }
    show();
}

void TDialog_Message::UpdateSkin()
{
    // The base class goes first, so that the room's button style is the last one applied.
    TDialogBase::UpdateSkin();
    std::vector<QPushButton*> buttons;
    ui.GetButtons(buttons);
    for (QPushButton* button : buttons)
        TUIRoom::ApplySkinButtonStyle(button);
}

void TDialog_Message::OnButtonClicked(QObject* sender, QString name)
{
    TDialogBase::OnButtonClicked(sender, name);
    if (name == QLatin1String("btn_send")) {
        Send();
    } else if (name == QLatin1String("btn_emoji")) {
        ShowEmojiPicker();
    } else if (name == QLatin1String("btn_font")) {
        if (auto* panel = qobject_cast<QWidget*>(ui.FindWidget(QStringLiteral("panel_font"))))
            panel->setVisible(panel->isHidden());
    } else if (name == QLatin1String("btn_font_color")) {
        // The colour dialog runs its own event loop, in which this dialog can be deleted. The
        // guarded pointer then turns null, and it is tested before any member is touched.
        const QPointer<TDialog_Message> self(this);
        const QColor chosen = QColorDialog::getColor(font.color, this, GetText(QStringLiteral("ColorSelect")),
                                                     QColorDialog::ShowAlphaChannel);
        // A cancelled colour dialog returns an invalid colour, and the font stays as it was.
        if (self && chosen.isValid()) {
            font.color = chosen;
            ApplyFont();
        }
    }
}

QString TDialog_Message::ComposeFragment() const
{
    if (!editor)
        return QString();
    // The same composition as a chat line: the first paragraph, emoticon
    // pictures as codes, and only what every receiver's allow-list keeps.
    const QString html = ::ComposeInputHtml(editor->document(), font);
    if (html.isEmpty())
        return QString();
    // Pictures become codes first, so the allow-list is applied to the text in its final form.
    return SanitizeChatHtml(TDataWork::GetInstance()->HtmlToEmoticons(html));
}

void TDialog_Message::Send()
{
    const QString fragment = ComposeFragment();
    // A missing editor also gives an empty fragment, so the lines below that use the editor are
    // not reached without one.
    if (fragment.trimmed().isEmpty())
        return;
    // A text the room may not send now (too long for the wire, or the
    // connection being restored) stays in the editor; the room says why.
    if (room && !room->Request_RoomNotify(0, fragment, mode))
        return;
    editor->clear();
    // Clearing can reset the editor's current character format, so the font is put on again for
    // the next message.
    ApplyFont();
    editor->setFocus();
}

void TDialog_Message::ApplyFont()
{
    if (!editor)
        return;
    ApplyAndStoreFont(editor, font, kNotifyFontKeys);
}

void TDialog_Message::SyncFontControls()
{
    if (auto* size = qobject_cast<QComboBox*>(ui.FindWidget(QStringLiteral("com_font_size")))) {
        // Without the blocker, setting the text would emit currentTextChanged, and the handler
        // would apply and store the font while the controls are still being filled.
        const QSignalBlocker quiet(size);
        size->setCurrentText(QString::number(font.pixelSize));
    }
    if (auto* family = qobject_cast<QComboBox*>(ui.FindWidget(QStringLiteral("com_font_name")))) {
        const QSignalBlocker quiet(family);
        family->setCurrentText(font.family);
    }
    const bool states[] = {font.bold, font.italic, font.underline};
    for (int i = 0; i < 3; ++i) {
        if (auto* button = qobject_cast<UISelectButton*>(ui.FindWidget(QLatin1String(kToggles[i]))))
            button->SetSelected(states[i]);
    }
}

void TDialog_Message::OnFontButton(QObject*, QString name, bool selected)
{
    if (name == QLatin1String("btn_font_bold"))
        font.bold = selected;
    else if (name == QLatin1String("btn_font_italic"))
        font.italic = selected;
    else if (name == QLatin1String("btn_font_underline"))
        font.underline = selected;
    else
        return;
    // Reached only for the three known toggles; another name returns above and stores nothing.
    ApplyFont();
}

void TDialog_Message::ShowEmojiPicker()
{
    if (!picker)
        picker = new TEmojiWidget(editor);
    auto* button = qobject_cast<QWidget*>(ui.FindWidget(QStringLiteral("btn_emoji")));
    if (!button)
        return;
    const QPoint at = mapToGlobal(button->pos());
    // The picker is 300 high, so taking off 310 leaves a gap of 10 below it. With at.y() 700 and a
    // height of 200 the top is 590, and a font panel 40 high moves it up to 550.
    int top = at.y() + height() - 310;
    if (auto* panel = qobject_cast<QWidget*>(ui.FindWidget(QStringLiteral("panel_font"))))
        top -= panel->height();
    picker->setGeometry(at.x(), top, 520, 300);
    picker->show();
    picker->setFocus();
}

bool TDialog_Message::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editor && event->type() == QEvent::KeyPress) {
        // Both the main and the keypad Enter key send, whatever modifier is held. Returning true
        // keeps the key from the editor, so no line break is added.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnButtonClicked(nullptr, QStringLiteral("btn_send"));
            return true;
        }
    }
    return TDialogBase::eventFilter(watched, event);
}
