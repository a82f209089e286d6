#pragma once
// Puts a chosen font (family, weight, slant, underline, pixel size, colour)
// on a rich-text box: the text already there, what is typed next, and the
// box's own font and text colour. Shared by the chat input and the message
// composer. GUI thread only.

#include "room/chatcompose.h"

class QTextEdit;

// An invalid colour becomes black, also in `font`.
void ApplyEditFont(QTextEdit* edit, InputFont& font);
