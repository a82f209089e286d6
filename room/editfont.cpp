/*
 * Applies a font choice to a text editor and moves it to and from the user's settings. The
 * settings side goes through tables of member pointers, so one load and one store function serve
 * several groups of settings. ApplyAndStoreFont applies first and saves after, since applying can
 * fill in a missing colour.
 */
#include "room/editfont.h"

#include "core/tdatawork.h"
#include "core/userconfig.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

// The font is also an output: an invalid colour becomes black in the caller's copy. A size of 0 or
// less is shown as 18 pixels but left unchanged there. A blank family keeps the editor's current
// one.
void ApplyEditFont(QTextEdit* edit, InputFont& font)
{
    if (!edit)
        return;
    QFont face = edit->font();
    if (!font.family.trimmed().isEmpty()) {
        face.setFamily(font.family);
        face.setFamilies({font.family}); // the form's font may carry a family list
    }
    face.setWeight(font.bold ? QFont::Bold : QFont::Normal);
    face.setItalic(font.italic);
    face.setUnderline(font.underline);
    face.setPixelSize(font.pixelSize > 0 ? font.pixelSize : 18);
    if (!font.color.isValid())
        font.color = Qt::black;

    QTextCharFormat format;
    format.setFont(face);
    format.setForeground(QBrush(font.color));
    // Restyles text already in the editor. Merging overrides just the properties set in the format
    // and keeps the others.
    if (!edit->document()->isEmpty()) {
        QTextCursor all(edit->document());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(format);
    }
    edit->setFont(face);
    edit->document()->setDefaultFont(face);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::All, QPalette::Text, font.color);
    edit->setPalette(palette);
    // Sets the format for text typed next, which matters in an empty editor where nothing was
    // merged.
    edit->setCurrentCharFormat(format);
    edit->viewport()->update();
}

// Each table lists its settings in the order family, bold, italic, underline, colour, size.
const StoredFontKeys kRoomInputFontKeys{&UserConfig::RoomInputFontName,      &UserConfig::RoomInputBontBold,
                                        &UserConfig::RoomInputFontItalic,    &UserConfig::RoomInputFontUnderline,
                                        &UserConfig::RoomInputFontColor,     &UserConfig::RoomInputFontSize};
const StoredFontKeys kNotifyFontKeys{&UserConfig::NotifyMsgFontName,      &UserConfig::NotifyMsgBontBold,
                                     &UserConfig::NotifyMsgFontItalic,    &UserConfig::NotifyMsgFontUnderline,
                                     &UserConfig::NotifyMsgFontColor,     &UserConfig::NotifyMsgFontSize};

// Returns a copy, so changing it leaves the settings alone until ApplyAndStoreFont writes it back.
InputFont LoadStoredFont(const StoredFontKeys& keys)
{
    const UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
    InputFont font;
    font.family = config->*keys.family;
    font.bold = config->*keys.bold;
    font.italic = config->*keys.italic;
    font.underline = config->*keys.underline;
    font.color = config->*keys.color;
    font.pixelSize = config->*keys.pixelSize;
    return font;
}

void ApplyAndStoreFont(QTextEdit* edit, InputFont& font, const StoredFontKeys& keys)
{
    ApplyEditFont(edit, font);
    TDataWork* dfg = TDataWork::GetInstance();
    UserConfig* config = dfg->GetUserConfig();
    config->*keys.family = font.family;
    config->*keys.bold = font.bold;
    config->*keys.italic = font.italic;
    config->*keys.underline = font.underline;
    config->*keys.color = font.color;
    config->*keys.pixelSize = font.pixelSize;
    dfg->SaveUserConfig();
}
