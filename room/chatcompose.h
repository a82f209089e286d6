#pragma once
// Pieces of chat-line composition shared by the room window: the escaping
// helpers (one per output kind), the single-pass template filler and the
// composer that turns the chat input into the HTML fragment that is sent.
// Pure functions over their arguments and the app context's tables; GUI thread
// (the app context's template and text tables are read-only after start-up).

#include <QColor>
#include <QString>
#include <QStringList>

class QTextDocument;

// Font of the chat input, as the font controls set it.
struct InputFont {
    QString family = QStringLiteral("SimSun");
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = QColor(255, 0, 0);
    int pixelSize = 18;
};

// Outside text made HTML text: quotes, apostrophe, ampersand and angle
// brackets become entities, and every UTF-16 unit of 128 or more becomes
// "&#N;". Safe in element content and in quoted attribute values.
QString HtmlEscape(const QString& text);

// Text made safe inside a double-quoted script string.
QString EscapeJsString(const QString& text);

// Fills %1..%N of a template with the arguments in one pass: an argument's
// own text is never scanned again, so a "%2" inside a nickname stays as it is.
// Two-digit placeholders are taken when there are that many arguments.
QString FillTemplateText(const QString& text, const QStringList& args);
// The same on message template `id` (GetTextInfo); "" for an unknown id.
QString FillTemplate(int id, const QStringList& args);

// The HTML fragment of the chat input: every paragraph (joined by <br>) and
// every styled run whose font differs from the input font, emoticon pictures
// as <img> tags (turned into codes before sending), wrapped in the input
// font's <b>, <i>, <u> and the <font style=...> envelope. "" when the input
// holds only blanks.
QString ComposeInputHtml(const QTextDocument* document, const InputFont& font);

// "%1(%2)" of two outside texts, escaped.
QString MemberLabel(const QString& nickname, const QString& alias);

// A dice face that names one of the installation's pictures ("1" to "6").
bool IsKnownDiceFace(const QString& part);
// A colour-word content that names one of the installation's pictures:
// one of the "chat_flower" keys followed by ".gif".
bool IsKnownColourWord(const QString& content);
