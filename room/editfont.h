#pragma once
// Puts a chosen font (family, weight, slant, underline, pixel size, colour)
// on a rich-text box: the text already there, what is typed next, and the
// box's own font and text colour. Shared by the chat input and the message
// composer. GUI thread only.

#include "room/chatcompose.h"

class QTextEdit;
class UserConfig;

// An invalid colour becomes black, also in `font`.
void ApplyEditFont(QTextEdit* edit, InputFont& font);

// The user settings that keep one box's font.
struct StoredFontKeys {
    QString UserConfig::*family;
    bool UserConfig::*bold;
    bool UserConfig::*italic;
    bool UserConfig::*underline;
    QColor UserConfig::*color;
    int UserConfig::*pixelSize;
};
extern const StoredFontKeys kRoomInputFontKeys;
extern const StoredFontKeys kNotifyFontKeys;

// The font kept in the app context's user settings.
InputFont LoadStoredFont(const StoredFontKeys& keys);
// Puts the font on the box, then keeps it in the user settings and saves them.
void ApplyAndStoreFont(QTextEdit* edit, InputFont& font, const StoredFontKeys& keys);
