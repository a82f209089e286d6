/*
 * Escapes text for HTML or script, fills numbered templates, and turns the rich-text input into
 * the fragment that is sent. Escaping and filling are separate steps: the fillers insert arguments
 * as they are, so text must be escaped beforehand, once, for the place it goes to.
 * ComposeInputHtml walks the document's paragraphs, BlockHtml their fragments and RunHtml the
 * styling of one run. The last two functions check received content against a fixed range or a
 * table before it becomes part of a picture path.
 */
#include "room/chatcompose.h"

#include "core/tdatawork.h"
#include "core/userconfig.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace {

// Text is element content, Attribute a value between apostrophes; only the treatment of the double
// quote differs.
enum class Escape { Text, Attribute };

// Text of the input as HTML, without turning every character into an entity
// (the wire has room for 1024 bytes only). Line separators inside a paragraph
// (Shift+Return) become line breaks. In text a double quote goes out as an
// apostrophe, as every client of the platform sends it; attribute values,
// quoted with apostrophes, keep it as an entity.
QString EscapeInputText(const QString& text, Escape kind = Escape::Attribute)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += kind == Escape::Text ? QLatin1String("'") : QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        case 0x2028:
        case 0x2029:
        case '\n': out += QLatin1String("<br>"); break;
        case 0xFFFC: break; // object replacement without an image format
        default: out += c;
        }
    }
    return out;
}

// One run of the input: its text, and a span with the properties in which it
// differs from the input font; bold, italic and underline that the input font
// does not already give become tags of their own.
QString RunHtml(const QTextFragment& fragment, const InputFont& font)
{
    const QTextCharFormat format = fragment.charFormat();
    QString html = EscapeInputText(fragment.text(), Escape::Text);
    if (html.isEmpty())
        return html;
    // Elements are nested from the inside out: bold, italic, underline, then the span. A bold
    // 24-pixel "hi" under a plain 18-pixel input font becomes a span with font-size:24px around a
    // bold element around the text.
    QStringList style;
    const QString family = format.fontFamily();
    if (!family.isEmpty() && family != font.family)
        style.append(QStringLiteral("font-family:") + EscapeInputText(family));
    // pixelSize() is -1 for a font sized in points, so such a run carries no size.
    const int pixels = format.font().pixelSize();
    if (pixels > 0 && pixels != font.pixelSize)
        style.append(QStringLiteral("font-size:%1px").arg(pixels));
    // NoBrush means the run sets no colour of its own. rgb() leaves alpha out of the comparison.
    if (format.foreground().style() != Qt::NoBrush) {
        const QColor color = format.foreground().color();
        if (color.isValid() && color.rgb() != font.color.rgb())
            style.append(QStringLiteral("color:") + UserConfig::ColorToHex(color));
    }
    if (format.fontWeight() > QFont::Normal && !font.bold)
        html = QStringLiteral("<b>%1</b>").arg(html);
    if (format.fontItalic() && !font.italic)
        html = QStringLiteral("<i>%1</i>").arg(html);
    if (format.fontUnderline() && !font.underline)
        html = QStringLiteral("<u>%1</u>").arg(html);
    // The two-argument arg() fills both places in one pass, so a "%2" in a font family is not
    // replaced by the run's text.
    if (!style.isEmpty())
        html = QStringLiteral("<span style='%1'>%2</span>").arg(style.join(QLatin1Char(';')), html);
    return html;
}

QString BlockHtml(const QTextBlock& block, const InputFont& font)
{
    QString line;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            // One picture per character of the run.
            QString name = format.toImageFormat().name();
            name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const QString tag = QStringLiteral("<img src='%1'>").arg(EscapeInputText(name));
            // Neighbouring pictures with the same format share one fragment: three equal emoticons
            // in a row are one run of length 3.
            for (int k = 0; k < fragment.length(); ++k)
                line += tag;
            continue;
        }
        line += RunHtml(fragment, font);
    }
    return line;
}

} // namespace

// Works on one UTF-16 unit at a time and yields pure ASCII; U+00E9 becomes the numeric entity for
// 233. Not to be applied twice, as the ampersand of an entity would itself be escaped.
QString HtmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '"')
            out += QLatin1String("&quot;");
        else if (u == '&')
            out += QLatin1String("&amp;");
        else if (u == '<')
            out += QLatin1String("&lt;");
        else if (u == '>')
            out += QLatin1String("&gt;");
        else if (u == '\'')
            out += QLatin1String("&#39;"); // the templates quote attributes with apostrophes
        else if (u < 128)
            out += c;
        else
            out += QStringLiteral("&#%1;").arg(u);
    }
    return out;
}

QString EscapeJsString(const QString& text)
{
    QString out = text;
    // Backslashes go first: the replacements below add backslashes of their own, and doubling
    // those would let a quote end the string.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    // Older script engines take U+2028 and U+2029 as line ends, which breaks a string literal.
    out.replace(QChar(0x2028), QLatin1String("\\u2028"));
    out.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return out;
}

QString FillTemplateText(const QString& text, const QStringList& args)
{
    QString out;
    out.reserve(text.size() + 64);
    const int n = text.size();
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        // A percent sign that is last or has no digit after it is ordinary text, so in "%%1" the
        // first one is copied and the second starts a placeholder.
        if (c != QLatin1Char('%') || i + 1 >= n || !text[i + 1].isDigit()) {
            out += c;
            ++i;
            continue;
        }
        int number = text[i + 1].digitValue();
        int length = 2;
        if (i + 2 < n && text[i + 2].isDigit()) {
            // The second digit is used only if the two-digit number has an argument: with 12
            // arguments "%12" is the twelfth, with 8 it is the first followed by a "2".
            const int two = number * 10 + text[i + 2].digitValue();
            if (two >= 1 && two <= args.size()) {
                number = two;
                length = 3;
            }
        }
        // A number without an argument is copied as it stands, such as "%0", or "%9" when there
        // are three arguments.
        if (number >= 1 && number <= args.size())
            out += args.at(number - 1);
        else
            out += text.midRef(i, length);
        i += length;
    }
    return out;
}

QString FillTemplate(int id, const QStringList& args)
{
    const QString text = GetTextInfo(id);
    if (text.isEmpty())
        return QString();
    return FillTemplateText(text, args);
}

QString ComposeInputHtml(const QTextDocument* document, const InputFont& font)
{
    // Pictures count as content: toPlainText() keeps their U+FFFC, which trimmed() does not
    // remove, so an input of emoticons alone is not taken as empty.
    if (!document || document->toPlainText().trimmed().isEmpty())
        return QString();
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines.append(BlockHtml(block, font));
    // Only the first paragraph that carries something is sent, as every client
    // of the platform sends a line.
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty())
        lines.removeFirst();
    // For the paragraphs "", "hello" and "bye" this is "hello".
    QString body = lines.isEmpty() ? QString() : lines.first();
    if (font.bold)
        body = QStringLiteral("<b>%1</b>").arg(body);
    if (font.italic)
        body = QStringLiteral("<i>%1</i>").arg(body);
    if (font.underline)
        body = QStringLiteral("<u>%1</u>").arg(body);
    // The body is an argument, so a "%1" typed by the user stays as typed.
    return FillTemplateText(QStringLiteral("<font style='font-family:%1;font-size:%2px; color:%3'>%4</font>"),
                            {font.family, QString::number(font.pixelSize), UserConfig::ColorToHex(font.color), body});
}

QString MemberLabel(const QString& nickname, const QString& alias)
{
    return HtmlEscape(nickname) + QLatin1Char('(') + HtmlEscape(alias) + QLatin1Char(')');
}

// DiceLine builds a picture's file name from the part, hence exactly one character: "06", " 6" and
// "7" fail.
bool IsKnownDiceFace(const QString& part)
{
    return part.size() == 1 && part[0] >= QLatin1Char('1') && part[0] <= QLatin1Char('6');
}

// The match is exact and case-sensitive: "x.gif" is looked up as "x". UserChatLines puts the
// content into a path unescaped and relies on this check having passed.
bool IsKnownColourWord(const QString& content)
{
    if (!content.endsWith(QLatin1String(".gif")))
        return false;
    const QString key = content.left(content.size() - 4);
    const TextPairList words = TDataWork::GetInstance()->GetTextGroup(QStringLiteral("chat_flower"));
    for (const TextPair& word : words) {
        if (word.first == key)
            return true;
    }
    return false;
}
