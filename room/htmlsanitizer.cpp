/*
 * Rebuilds a fragment from scratch in one pass from left to right: what reaches the output is
 * escaped text or a tag written anew, not a copy of the input's markup. SanitizeChatHtml looks at
 * the character at hand and lets DecodeEntity, ReadTag or SkipElement consume a stretch and report
 * where to go on. A list of open tags mirrors what was written, so closing tags can be matched and
 * completed. Style values pass through FilterStyle before they are written.
 */
#include "room/htmlsanitizer.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Deeper nesting shows nothing more; further opening tags are dropped.
constexpr int kMaxDepth = 32;

// Names are compared in lower case, which ReadTag provides. A tag added here is also put on the
// open list and closed, unless it is handled apart as br is.
bool IsAllowedTag(const QString& name)
{
    return name == QLatin1String("font") || name == QLatin1String("b") || name == QLatin1String("i")
        || name == QLatin1String("u") || name == QLatin1String("span") || name == QLatin1String("br");
}

// Elements whose content is code or raw text, never something to show.
bool IsDroppedWithContent(const QString& name)
{
    static const QStringList names = {
        QStringLiteral("script"),   QStringLiteral("style"),    QStringLiteral("textarea"),
        QStringLiteral("title"),    QStringLiteral("xmp"),      QStringLiteral("iframe"),
        QStringLiteral("noembed"),  QStringLiteral("noframes"), QStringLiteral("noscript"),
        QStringLiteral("plaintext"), QStringLiteral("template"), QStringLiteral("object"),
    };
    return names.contains(name);
}

// Both kinds of quote are escaped too, so the text stays harmless inside an attribute value as
// well as between tags.
void AppendEscaped(QString& out, QChar c)
{
    switch (c.unicode()) {
    case '&': out += QLatin1String("&amp;"); break;
    case '<': out += QLatin1String("&lt;"); break;
    case '>': out += QLatin1String("&gt;"); break;
    case '"': out += QLatin1String("&quot;"); break;
    case '\'': out += QLatin1String("&#39;"); break;
    case 0: break;
    default:
        // Control characters other than tab and line breaks carry nothing to show.
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            break;
        out += c;
    }
}

// Decodes the entity at s[i] == '&'. On success appends the re-escaped
// character(s) and returns the index after the entity; otherwise -1.
int DecodeEntity(const QString& s, int i, QString& out)
{
    const int semi = s.indexOf(QLatin1Char(';'), i + 1);
    // The semicolon may be at most 12 characters after the ampersand. Without a limit, a lone "&"
    // in a long text would take everything up to some distant semicolon as its body.
    if (semi < 0 || semi - i > 12)
        return -1;
    const QString body = s.mid(i + 1, semi - i - 1);
    uint code = 0;
    if (body.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        if (body.size() > 1 && (body[1] == QLatin1Char('x') || body[1] == QLatin1Char('X')))
            code = body.mid(2).toUInt(&ok, 16);
        else
            code = body.mid(1).toUInt(&ok, 10);
        if (!ok)
            return -1;
        // Zero, values beyond Unicode and lone surrogates become the replacement character, so a
        // numeric entity cannot put an invalid character into the string.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
    } else {
        static const QHash<QString, uint> named = {
            {QStringLiteral("amp"), '&'},   {QStringLiteral("lt"), '<'},   {QStringLiteral("gt"), '>'},
            {QStringLiteral("quot"), '"'},  {QStringLiteral("apos"), '\''}, {QStringLiteral("nbsp"), 0xA0},
        };
        const auto it = named.constFind(body);
        if (it == named.constEnd())
            return -1;
        code = it.value();
    }
    // The non-breaking space is written as an entity again, so it stays visible as such in the
    // output.
    if (code == 0xA0) {
        out += QLatin1String("&nbsp;");
    } else if (QChar::requiresSurrogates(code)) {
        out += QChar(QChar::highSurrogate(code));
        out += QChar(QChar::lowSurrogate(code));
    } else {
        // The decoded character is escaped again: "&#60;" becomes "&lt;" and not a bracket.
        // Decoding happens once, so "&amp;lt;" comes out unchanged and shows as the text "&lt;".
        AppendEscaped(out, QChar(ushort(code)));
    }
    return semi + 1;
}

// One property of a style attribute, or "" when it is not on the list or its
// value is anything but plain.
QString FilterDeclaration(const QString& declaration)
{
    const int colon = declaration.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return QString();
    const QString property = declaration.left(colon).trimmed().toLower();
    QString value = declaration.mid(colon + 1).trimmed();
    // These patterns cover the whole value and admit no quote, ampersand, semicolon or angle
    // bracket. The result is put into a single-quoted attribute without further escaping, so a
    // wider pattern must keep those out. "12.5px" and "large" pass as sizes, "1200px" does not.
    static const QRegularExpression family(QStringLiteral("^[\\p{L}\\p{N} ,_-]{1,64}$"));
    static const QRegularExpression size(
        QStringLiteral("^(?:\\d{1,3}(?:\\.\\d{1,2})?(?:px|pt|em|%)?|[a-z-]{1,16})$"));
    static const QRegularExpression color(QStringLiteral(
        "^(?:#[0-9A-Fa-f]{3,8}|[A-Za-z]{1,20}|rgba?\\(\\s*\\d{1,3}%?(?:\\s*,\\s*[0-9.]{1,4}%?){2,3}\\s*\\))$"));
    if (property == QLatin1String("font-family")) {
        // Quotes around family names are removed before the check, since a single quote would end
        // the attribute written later. A list such as "Times New Roman", serif is kept without its
        // quotes.
        value.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
        value = value.trimmed();
        if (family.match(value).hasMatch())
            return property + QLatin1Char(':') + value;
    } else if (property == QLatin1String("font-size")) {
        if (size.match(value).hasMatch())
            return property + QLatin1Char(':') + value;
    } else if (property == QLatin1String("color")) {
        if (color.match(value).hasMatch())
            return property + QLatin1Char(':') + value;
    }
    return QString();
}

// Each declaration is judged alone, so one bad property does not cost the others:
// "color:red;position:fixed" leaves "color:red".
QString FilterStyle(const QString& style)
{
    QStringList kept;
    const QStringList declarations = style.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& declaration : declarations) {
        const QString one = FilterDeclaration(declaration);
        if (!one.isEmpty())
            kept.append(one);
    }
    return kept.join(QLatin1Char(';'));
}

struct Tag {
    QString name;
    bool closing = false;
    QString style; // raw value of the last style attribute
    int end = -1;  // index after '>'
    bool complete = false; // false: the text ended inside the tag
};

// Reads the tag at s[i] == '<'. False when no tag starts here (the '<' is text).
// An unterminated tag sets end to the text's length.
bool ReadTag(const QString& s, int i, Tag& tag)
{
    const int n = s.size();
    int j = i + 1;
    if (j < n && s[j] == QLatin1Char('/')) {
        tag.closing = true;
        ++j;
    }
    const int nameStart = j;
    // A tag needs an ASCII letter right after "<" or "</". In "a < b" or "<3" the bracket is
    // therefore plain text.
    if (j >= n || !(s[j].isLetter() && s[j].unicode() < 128))
        return false;
    while (j < n && s[j].unicode() < 128 && s[j].isLetterOrNumber())
        ++j;
    tag.name = s.mid(nameStart, j - nameStart).toLower();
    for (;;) {
        // Slashes count as space between attributes, so "<br/>" reads as br with no attributes.
        while (j < n && (s[j].isSpace() || s[j] == QLatin1Char('/')))
            ++j;
        if (j >= n) {
            tag.end = n;
            return true;
        }
        if (s[j] == QLatin1Char('>')) {
            tag.end = j + 1;
            tag.complete = true;
            return true;
        }
        const int attrStart = j;
        while (j < n && !s[j].isSpace() && s[j] != QLatin1Char('/') && s[j] != QLatin1Char('>')
               && s[j] != QLatin1Char('='))
            ++j;
        // A lone '=' (or a name made of one) still advances, so the loop ends.
        if (j == attrStart)
            ++j;
        const QString attr = s.mid(attrStart, j - attrStart).toLower();
        while (j < n && s[j].isSpace())
            ++j;
        QString value;
        if (j < n && s[j] == QLatin1Char('=')) {
            ++j;
            while (j < n && s[j].isSpace())
                ++j;
            if (j < n && (s[j] == QLatin1Char('"') || s[j] == QLatin1Char('\''))) {
                // A quoted value runs to its matching quote, so a ">" inside it does not end the
                // tag. If that quote is missing, the rest of the text belongs to the tag, which
                // stays incomplete.
                const int close = s.indexOf(s[j], j + 1);
                if (close < 0) {
                    tag.end = n;
                    return true;
                }
                value = s.mid(j + 1, close - j - 1);
                j = close + 1;
            } else {
                const int valueStart = j;
                while (j < n && !s[j].isSpace() && s[j] != QLatin1Char('>'))
                    ++j;
                value = s.mid(valueStart, j - valueStart);
            }
        }
        if (attr == QLatin1String("style"))
            tag.style = value;
    }
}

// Index after the end tag of a dropped element, or the text's end.
int SkipElement(const QString& s, int from, const QString& name)
{
    const QString close = QStringLiteral("</") + name;
    int at = from;
    for (;;) {
        // Nothing inside the element is parsed, only its own end tag is searched for, in either
        // letter case.
        at = s.indexOf(close, at, Qt::CaseInsensitive);
        if (at < 0)
            return s.size();
        const int after = at + close.size();
        if (after >= s.size())
            return s.size();
        // The name must end here: for script, "</scripts>" is not the end tag and the search goes
        // on behind the match.
        if (!s[after].isLetterOrNumber()) {
            const int gt = s.indexOf(QLatin1Char('>'), after);
            return gt < 0 ? s.size() : gt + 1;
        }
        at = after;
    }
}

} // namespace

QString SanitizeChatHtml(const QString& html)
{
    QString out;
    out.reserve(html.size() + 16);
    // Holds the tags already written to the output and not yet closed, outermost first. Each write
    // of an opening or closing tag must change it as well, or the output loses its nesting.
    QStringList open;
    const int n = html.size();
    int i = 0;
    while (i < n) {
        const QChar c = html[i];
        if (c == QLatin1Char('&')) {
            const int next = DecodeEntity(html, i, out);
            if (next < 0) {
                out += QLatin1String("&amp;");
                ++i;
            } else {
                i = next;
            }
            continue;
        }
        if (c != QLatin1Char('<')) {
            AppendEscaped(out, c);
            ++i;
            continue;
        }
        // Comments need their own rule ahead of the next one, because a comment may contain ">"
        // and would otherwise end too early, with its remainder shown as text.
        if (html.midRef(i, 4) == QLatin1String("<!--")) {
            const int end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        if (i + 1 < n && (html[i + 1] == QLatin1Char('!') || html[i + 1] == QLatin1Char('?'))) {
            const int end = html.indexOf(QLatin1Char('>'), i + 2);
            i = end < 0 ? n : end + 1;
            continue;
        }
        Tag tag;
        if (!ReadTag(html, i, tag)) {
            out += QLatin1String("&lt;");
            ++i;
            continue;
        }
        // The position moves past the tag before any decision, so each later continue drops the
        // tag alone and goes on with the text behind it.
        i = tag.end;
        if (!tag.complete)
            continue; // a tag cut off by the end of the text shows nothing
        if (!tag.closing && IsDroppedWithContent(tag.name)) {
            i = SkipElement(html, i, tag.name);
            continue;
        }
        if (!IsAllowedTag(tag.name))
            continue;
        if (tag.name == QLatin1String("br")) {
            if (!tag.closing)
                out += QLatin1String("<br>");
            continue;
        }
        if (!tag.closing) {
            if (open.size() >= kMaxDepth)
                continue;
            const QString style = FilterStyle(tag.style);
            // Only the checked name and the filtered style are written, so other attributes, such
            // as event handlers, are lost here.
            out += QLatin1Char('<') + tag.name;
            if (!style.isEmpty())
                out += QLatin1String(" style='") + style + QLatin1Char('\'');
            out += QLatin1Char('>');
            open.append(tag.name);
            continue;
        }
        // A close tag closes its element and every element opened inside it;
        // one without an open element is dropped.
        const int at = open.lastIndexOf(tag.name);
        if (at < 0)
            continue;
        // With b, i and font open, "</i>" writes "</font></i>" and leaves b open.
        while (open.size() > at)
            out += QLatin1String("</") + open.takeLast() + QLatin1Char('>');
    }
    // Closing what is left keeps the fragment's formatting from running on into whatever is shown
    // after it.
    while (!open.isEmpty())
        out += QLatin1String("</") + open.takeLast() + QLatin1Char('>');
    return out;
}
