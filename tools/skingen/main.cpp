// skingen: draws every picture of the installation folder (the table in
// pictures.h and the emoticons of emoticons.h) into an output folder.
//
//   QT_QPA_PLATFORM=offscreen skingen <install folder> [path prefix ...]
//
// With prefixes only the matching pictures are drawn. The output depends on
// nothing but this program and the fonts it loads, so runs are repeatable.

#include "tools/skingen/draw.h"
#include "tools/skingen/emoticons.h"
#include "tools/skingen/gifwriter.h"
#include "tools/skingen/icowriter.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageWriter>
#include <QRawFont>
#include <cstdio>
#include <set>

namespace {

// Draws a set of pictures and saves them under an output folder. main loads the fonts, fills a
// registry that maps a picture path to its painter, then walks the table from AllPictures() and
// hands each wanted picture to SavePicture, which compares it with its table entry before writing.
// The registry is then checked against the table, and the emoticons follow from a table of their
// own, without registry painters. Fonts need the QGuiApplication to exist and must be in place
// before a painter runs. The first failure ends the run with a non-zero exit code.
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
};

bool LoadFonts()
{
    for (const char* file : kFontFiles) {
        // addApplicationFont returns -1 on failure. Going on would let Qt substitute another font,
        // and the pictures would then differ between machines.
        if (QFontDatabase::addApplicationFont(file) < 0) {
            std::fprintf(stderr, "cannot load font %s (install fonts-noto-color-emoji, fonts-noto-cjk, fonts-dejavu-core)\n", file);
            return false;
        }
    }
    return true;
}

bool SavePicture(const QString& file, const PictureSpec& want, const Frames& frames)
{
    for (const QImage& f : frames) {
        if (f.width() != want.width || f.height() != want.height) {
            std::fprintf(stderr, "%s: drawn %dx%d, table says %dx%d\n", qPrintable(want.path), f.width(), f.height(),
                         want.width, want.height);
            return false;
        }
    }
    // This also guards frames.front() below: the tables ask for at least one frame, so an empty
    // list is turned away here.
    if (frames.size() != want.frames) {
        std::fprintf(stderr, "%s: %d frames, table says %d\n", qPrintable(want.path), int(frames.size()), want.frames);
        return false;
    }
    QDir().mkpath(QFileInfo(file).path());
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == "gif")
        return WriteGif(file, frames);
    if (suffix == "ico")
        return WritePngIcon(file, frames.front());
    // The format is given outright because a path such as skin/image/e1 has no suffix from which
    // Qt could tell it.
    QImageWriter writer(file, "png");
    writer.setQuality(0); // Qt's PNG writer: quality 0 is the strongest compression

    return writer.write(frames.front());
}

// Plain, case-sensitive prefix match, not bound to folder limits: "skin/room/king" selects both
// king.gif and king1.gif.
bool Wanted(const QString& path, const QStringList& prefixes)
{
    if (prefixes.isEmpty())
        return true;
    for (const QString& p : prefixes)
        if (path.startsWith(p))
            return true;
    return false;
}

bool DrawEmoticons(const QString& out, const QStringList& prefixes)
{
    // Serves only to ask whether the emoji has a glyph; the drawing itself is done by EmojiImage.
    QRawFont emojiFont(QString("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"), 109.0);
    std::set<QString> names;
    for (const EmoticonSpec& e : kEmoticons) {
        const QString rel = QString("data/Emotions/%1/%2.png").arg(e.folder, e.name);
        // The name alone is the key, so the same name in two folders is refused. The test stands
        // before the prefix filter and thus also covers emoticons that are not drawn in this run.
        if (!names.insert(QString(e.name)).second) {
            std::fprintf(stderr, "emoticon name %s used twice\n", e.name);
            return false;
        }
        if (!Wanted(rel, prefixes))
            continue;
        if (!emojiFont.supportsCharacter(uint(e.emoji))) {
            std::fprintf(stderr, "emoji U+%X of %s is not in the font\n", unsigned(e.emoji), e.name);
            return false;
        }
        const PictureSpec want{rel, kEmoticonSize, kEmoticonSize, 1};
        if (!SavePicture(out + "/" + rel, want, One(EmojiImage(e.emoji, kEmoticonSize))))
            return false;
    }
    return true;
}

void RegisterTabIcons(Registry& r)
{
    for (const TabIconSpec& t : kTabIcons) {
        // Copied for the closure, which runs long after this loop. The painter takes its size from
        // the table width alone, so tab icons must be square there.
        const char32_t emoji = t.emoji;
        r[QString("skin/image/%1").arg(t.tabIcon)] = [emoji](const PictureSpec& s) {
            return One(EmojiImage(emoji, s.width));
        };
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads this variable while constructing the application, so it must be set first. It
    // replaces a value set by the user.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: skingen <install folder> [path prefix ...]\n");
        return 2;
    }
    if (!LoadFonts())
        return 1;
    const QString out = args.front();
    const QStringList prefixes = args.mid(1);

    Registry registry;
    RegisterThemes(registry);
    RegisterButtons(registry);
    RegisterRoomPictures(registry);
    RegisterImages(registry);
    RegisterTabIcons(registry);

    int written = 0;
    std::set<QString> listed;
    for (const PictureSpec& want : AllPictures()) {
        // Recorded before the filter, because the check after the loop needs all table paths;
        // otherwise a run with prefixes would report the skipped pictures as painters without an
        // entry.
        listed.insert(want.path);
        if (!Wanted(want.path, prefixes))
            continue;
        const auto it = registry.find(want.path);
        if (it == registry.end()) {
            std::fprintf(stderr, "no painter for %s\n", qPrintable(want.path));
            return 1;
        }
        // Writers get a format by suffix; a file without one (tab icons) is a PNG.
        if (!SavePicture(out + "/" + want.path, want, it->second(want))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(want.path));
            return 1;
        }
        ++written;
    }
    // The reverse check finds a painter registered under a mistyped path, which the loop above
    // would never look up.
    for (const auto& entry : registry) {
        if (!listed.count(entry.first)) {
            std::fprintf(stderr, "painter without table entry: %s\n", qPrintable(entry.first));
            return 1;
        }
    }
    if (!DrawEmoticons(out, prefixes))
        return 1;
    std::printf("%d pictures and the emoticons written to %s\n", written, qPrintable(out));
    return 0;
}
