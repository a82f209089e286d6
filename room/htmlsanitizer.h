#pragma once
// The one allow-list sanitizer for chat content. Peers send chat lines,
// notices and speaker messages as HTML fragments; before such a fragment is
// shown (and before emoticon codes become pictures) it goes through here.
//
// What survives: the tags font, b, i, u, span and br, properly nested and all
// closed at the end of the fragment; on them only a style attribute holding
// font-family, font-size and color with plain values. Everything else is
// neutralised: other tags are dropped (the text inside them stays, except for
// script-like elements whose content is dropped whole), comments vanish, text
// is re-escaped after known entities are decoded, so no entity trick can
// smuggle markup. Images never survive: pictures come only from our own
// emoticon conversion afterwards. Pure function, any thread.

#include <QString>

QString SanitizeChatHtml(const QString& html);

