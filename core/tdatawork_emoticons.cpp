// Emoticon catalogue (GUI thread only): codes ":[name]" in chat text to image
// tags and back.

#include "core/tdatawork.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

// Fills the table, keyed by bare file name, that both converters below depend on: EmoticonsToHtml
// looks up a code's name to write an image tag, and HtmlToEmoticons turns a tag back into a code
// only when its file name is a key. The table is emptied first, so a missing folder leaves no
// emoticons and both converters then pass codes and tags through unchanged.
void TDataWork::LoadEmoticons()
{
    emoticons.clear();
    const QString folder = InstallPath() + QStringLiteral("/data/Emotions");
    if (!QDir(folder).exists())
        return;

    // Sorted, so a name found in two subfolders resolves the same on every run.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    std::sort(files.begin(), files.end());

    for (const QString& file : qAsConst(files)) {
        const QFileInfo info(file);
        const QString name = info.fileName();
        if (name.isEmpty())
            continue;
        QString path = info.absoluteFilePath();
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // insert() replaces the value of an existing key, so of two files with the same name the
        // path that sorts last wins.
        emoticons.insert(name, path);
    }
}

QString TDataWork::EmoticonsToHtml(const QString& text) const
{
    // The colon is optional: ":[a.gif]" and "[a.gif]" both match with "a.gif" as capture 1.
    static const QRegularExpression code(QStringLiteral(":?\\[([^\\[\\]]+)\\]"));
    QString out;
    out.reserve(text.size());
    int last = 0;
    QRegularExpressionMatchIterator it = code.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += text.midRef(last, match.capturedStart() - last);
        const auto found = emoticons.constFind(match.captured(1));
        if (found != emoticons.constEnd()) {
            QString path = found.value().toHtmlEscaped();
            // The path goes into a single-quoted attribute and toHtmlEscaped() leaves apostrophes
            // alone; without this step one in a folder name would end src early.
            path.replace(QLatin1Char('\''), QLatin1String("&#39;"));
            out += QStringLiteral("<IMG src='%1'>").arg(path);
        } else {
            // An unknown name is put back whole, brackets and colon included.
            out += match.capturedRef(0);
        }
        last = match.capturedEnd();
    }
    out += text.midRef(last);
    return out;
}

QString TDataWork::HtmlToEmoticons(const QString& html) const
{
    if (html.trimmed().isEmpty())
        return QString();
    static const QRegularExpression tag(
        QStringLiteral("<img\\s+[^>]*src\\s*=\\s*['\"]([^'\"]+)['\"][^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    int pos = 0;
    for (;;) {
        const QRegularExpressionMatch match = tag.match(out, pos);
        if (!match.hasMatch())
            break;
        QString src = match.captured(1);
        src.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole src as the name.
        const QString name = src.mid(src.lastIndexOf(QLatin1Char('/')) + 1);
        if (!name.isEmpty() && emoticons.contains(name)) {
            const QString code = QStringLiteral(":[%1]").arg(name);
            out.replace(match.capturedStart(), match.capturedLength(), code);
            // The replacement changes the string's length, so the next search starts behind the
            // inserted code; capturedEnd() still counts in the old text.
            pos = match.capturedStart() + code.size();
        } else {
            pos = match.capturedEnd();
        }
    }
    return out;
}
