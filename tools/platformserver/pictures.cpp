/*
 * Serves the demo world's pictures by path and makes up those that no file provides. A request
 * passes a path check, then the cache, then the data folder, and last the drawing code, which
 * matches the path against patterns and paints from the ids and names in the demo data. The
 * painters return images that are then encoded as PNG, as an animated GIF by the encoder written
 * here, or as SVGA. Both files and drawings end up in the cache.
 */
#include "tools/platformserver/pictures.h"
#include "tools/platformserver/svga.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace platform_web {
namespace {

// Neighbouring seeds lie 47 degrees apart on the colour circle, and as 47 and 360 share no factor,
// 360 seeds in a row all differ. Seed 8 gives 376 % 360 = 16. The same id thus gets the same
// colour on every run.
QColor Hue(int seed, int saturation = 170, int value = 225)
{
    return QColor::fromHsv((seed * 47) % 360, saturation, value);
}

// Text needs the font database, which only a GUI application has.
bool CanDrawText()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Without a GUI application the text is skipped and the bare shape remains, so pictures can still
// be drawn.
void Label(QPainter& p, const QRectF& r, const QString& text, int pixelSize, const QColor& colour = Qt::white)
{
    if (!CanDrawText() || text.isEmpty())
        return;
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(pixelSize);
    font.setBold(true);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, text);
}

// The fill is needed because a new QImage holds uninitialised pixels.
QImage Canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QByteArray Png(const QImage& img)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

QString NameOf(const std::string& text, int fallback)
{
    const QString name = QString::fromStdString(text);
    return name.isEmpty() ? QString::number(fallback) : name;
}

// A null account is allowed: an unknown id gets the blue disc and the first digit of its number.
QImage Avatar(const platform_demo::Account* a, int id)
{
    QImage img = Canvas(96, 96);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = a && a->gender == 0 ? QColor("#f06292") : QColor("#4fa3f7");
    QLinearGradient g(0, 0, 0, 96);
    g.setColorAt(0, base.lighter(130));
    g.setColorAt(1, base);
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(2, 2, 92, 92));
    Label(p, QRectF(0, 0, 96, 96), NameOf(a ? a->nickname : std::string(), id).left(1), 44);
    return img;
}

// The canvas stays at 80x80 and only the box scales, so the frames of an animation line up. Scale
// 1.0 gives a 64 pixel box with a margin of 8; the 1.5 used for effects gives 96, which covers the
// whole canvas.
QImage GiftFrame(const QString& name, int id, qreal scale)
{
    QImage img = Canvas(80, 80);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = 64 * scale;
    const QRectF box((80 - side) / 2, (80 - side) / 2, side, side);
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, Hue(id).lighter(125));
    g.setColorAt(1, Hue(id));
    p.setBrush(g);
    p.setPen(QPen(Hue(id).darker(130), 2));
    p.drawRoundedRect(box, side / 5, side / 5);
    p.setPen(QPen(QColor(255, 255, 255, 200), side / 10));
    p.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
    Label(p, box, name.left(1), int(side * 0.45), QColor("#5a2d0c"));
    return img;
}

QImage Badge(int role, int level)
{
    QImage img = Canvas(43, 18);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Hue(role * 3 + level, 160, 210));
    p.setPen(QPen(Hue(role * 3 + level).darker(140), 1));
    // The half-pixel offset puts the one pixel wide outline exactly on the pixel grid.
    p.drawRoundedRect(QRectF(0.5, 0.5, 42, 17), 8, 8);
    Label(p, QRectF(0, 0, 43, 18), QStringLiteral("Lv%1").arg(level), 11);
    return img;
}

QImage Car(const QString& name, int id)
{
    QImage img = Canvas(120, 70);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.moveTo(8, 48);
    body.lineTo(20, 28);
    body.lineTo(50, 18);
    body.lineTo(82, 20);
    body.lineTo(104, 34);
    body.lineTo(114, 48);
    body.closeSubpath();
    p.setBrush(Hue(id * 5));
    p.setPen(QPen(Hue(id * 5).darker(150), 2));
    p.drawPath(body);
    p.setBrush(QColor("#333"));
    p.drawEllipse(QPointF(32, 50), 10, 10);
    p.drawEllipse(QPointF(92, 50), 10, 10);
    Label(p, QRectF(0, 0, 120, 26), name, 12, QColor("#222"));
    return img;
}

QImage Banner(int w, int h, const QString& title, int seed)
{
    // No transparent fill here, as the gradient covers every pixel.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, Hue(seed, 120, 240));
    g.setColorAt(1, Hue(seed + 3, 200, 170));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawEllipse(QPointF(w * 0.8, h * 0.2), h * 0.5, h * 0.5);
    p.drawEllipse(QPointF(w * 0.1, h * 0.9), h * 0.4, h * 0.4);
    Label(p, QRectF(0, 0, w, h), title, h / 6);
    return img;
}

} // namespace

PictureStore::PictureStore(const platform_demo::DemoData& demo, const QString& dataDir)
    : demo_(demo)
    , dataDir_(dataDir)
{
}

bool PictureStore::Get(const QByteArray& path, QByteArray* bytes, QByteArray* contentType)
{
    const QString rel = QString::fromUtf8(path);
    // The path is appended to the data folder below, so anything outside /res/ or with ".." or a
    // backslash is turned away before a file name is built from it.
    if (!rel.startsWith("/res/") || rel.contains("..") || rel.contains('\\'))
        return false;
    *contentType = rel.endsWith(".gif") ? "image/gif" : rel.endsWith(".svga") ? "application/octet-stream" : "image/png";
    // The cache comes before the data folder, so a file changed or added after its path was first
    // served isn't seen until the server restarts.
    auto cached = cache_.constFind(path);
    if (cached != cache_.constEnd()) {
        *bytes = cached.value();
        return true;
    }
    // With no data folder the name would start at the root of the file system, hence the test. A
    // file found here is served even if its name fits none of Draw's patterns.
    if (!dataDir_.isEmpty()) {
        QFile file(dataDir_ + rel);
        if (QFileInfo(file).isFile() && file.open(QIODevice::ReadOnly)) {
            *bytes = file.readAll();
            cache_.insert(path, *bytes);
            return true;
        }
    }
    if (!Draw(rel, bytes))
        return false;
    // Failed paths aren't kept, so requests for unknown names don't grow the cache.
    cache_.insert(path, *bytes);
    return true;
}

bool PictureStore::Draw(const QString& path, QByteArray* bytes)
{
    QRegularExpressionMatch m;
    // Each try overwrites m, so a branch reads the captures of the pattern that selected it.
    auto matches = [&](const char* pattern) {
        m = QRegularExpression(QString::fromLatin1(pattern)).match(path);
        return m.hasMatch();
    };
    if (matches("^/res/avatar/u(\\d+)\\.png$")) {
        const int id = m.captured(1).toInt();
        *bytes = Png(Avatar(demo_.FindUser(id), id));
    } else if (matches("^/res/gift/gift(\\d+)\\.(png|gif)$")) {
        const int id = m.captured(1).toInt();
        // A gift that isn't in the demo data is still drawn, labelled with its number.
        QString name = QString::number(id);
        for (const platform_demo::Gift& g : demo_.Gifts()) {
            if (g.id == id)
                name = NameOf(g.name, id);
        }
        if (m.captured(2) == "png") {
            *bytes = Png(GiftFrame(name, id, 1.0));
        } else {
            QVector<QImage> frames;
            // The scale rises and falls back so that the loop has no jump from the last frame to
            // the first. Six frames of 10 hundredths last 0.6 seconds.
            for (qreal s : { 0.8, 0.9, 1.0, 1.1, 1.0, 0.9 })
                frames.append(GiftFrame(name, id, s));
            *bytes = EncodeGif(frames, 10);
        }
    } else if (matches("^/res/level/(\\d+)/lv\\d+_(\\d+)\\.png$")) {
        *bytes = Png(Badge(m.captured(1).toInt(), m.captured(2).toInt()));
    } else if (matches("^/res/car/car(\\d+)\\.png$")) {
        const int id = m.captured(1).toInt();
        // Unlike a gift, an unknown car leaves the name empty and is drawn without a label.
        QString name;
        for (const platform_demo::Car& c : demo_.Cars()) {
            if (c.id == id)
                name = NameOf(c.name, id);
        }
        *bytes = Png(Car(name, id));
    } else if (matches("^/res/room/room(\\d+)\\.png$")) {
        const int id = m.captured(1).toInt();
        const platform_demo::Room* room = demo_.FindRoom(id);
        *bytes = Png(Banner(210, 140, room ? NameOf(room->name, id) : QString::number(id), id));
    } else if (matches("^/res/effect/(gift|car)(\\d+)\\.svga$")) {
        const int id = m.captured(2).toInt();
        QString name = QString::number(id);
        if (m.captured(1) == "gift") {
            for (const platform_demo::Gift& g : demo_.Gifts()) {
                if (g.id == id)
                    name = NameOf(g.name, id);
            }
            *bytes = DrawSvga(GiftFrame(name, id, 1.5), 400, 300, 20, 40);
        } else {
            for (const platform_demo::Car& c : demo_.Cars()) {
                if (c.id == id)
                    name = NameOf(c.name, id);
            }
            *bytes = DrawSvga(Car(name, id), 400, 300, 20, 40);
        }
    } else if (matches("^/res/zone/(\\d+)\\.png$")) {
        *bytes = Png(Banner(800, 400, QStringLiteral("活动专区"), m.captured(1).toInt()));
    } else {
        return false;
    }
    return true;
}

// Colours are reduced to a 6x6x6 cube; index 216 is transparent. The LZW
// stream uses 9-bit codes only, restarting the table every 254 pixels, which
// every decoder reads and which needs no compression logic.
QByteArray PictureStore::EncodeGif(const QVector<QImage>& frames, int delayCs)
{
    if (frames.isEmpty())
        return QByteArray();
    // The first frame sets the size for all; a smaller later frame would be read past its end.
    const int w = frames.first().width(), h = frames.first().height();
    QByteArray out("GIF89a");
    // GIF stores 16-bit numbers low byte first.
    auto u16 = [&out](int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    u16(w);
    u16(h);
    // 0xF7 announces a global colour table of 256 entries; the two zeros are the background index
    // and the aspect ratio.
    out.append(char(0xF7)).append(char(0)).append(char(0));
    for (int i = 0; i < 256; ++i) {
        // The index is a three-digit number in base 6, one digit per channel, each step worth 51.
        // Index 100 is 2*36 + 4*6 + 4, so the colour is 102, 204, 204. Entries from 216 up are
        // filler, since the table must have all 256.
        const int r = i < 216 ? (i / 36) * 51 : 255, g = i < 216 ? (i / 6 % 6) * 51 : 255, b = i < 216 ? (i % 6) * 51 : 255;
        out.append(char(r)).append(char(g)).append(char(b));
    }
    // The length is passed because the block contains zero bytes. A loop count of 0 repeats
    // forever.
    if (frames.size() > 1)
        out.append(QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19));
    for (const QImage& frame : frames) {
        // Undoes premultiplied alpha, so that half-transparent pixels are matched by their real
        // colour.
        const QImage img = frame.convertToFormat(QImage::Format_ARGB32);
        out.append(QByteArray("\x21\xF9\x04", 3)).append(char(0x09)); // restore to background, transparent
        u16(delayCs);
        out.append(char(216)).append(char(0));
        out.append(char(0x2C));
        u16(0);
        u16(0);
        u16(w);
        u16(h);
        // The minimum code size of 8 makes 256 the clear code, 257 the end code, and 9 bits the
        // starting width.
        out.append(char(0)).append(char(8));
        QByteArray data;
        quint32 acc = 0;
        int bits = 0, run = 0;
        // Packs codes lowest bit first and keeps up to 7 bits over for the next call. The first
        // code, 256, emits a zero byte and leaves a single 1 bit waiting.
        auto code = [&](int c) {
            acc |= quint32(c) << bits;
            for (bits += 9; bits >= 8; bits -= 8, acc >>= 8)
                data.append(char(acc & 0xFF));
        };
        code(256);
        for (int y = 0; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb px = line[x];
                // Each channel is rounded to the nearest of six levels: 200 gives (1000 + 127) /
                // 255 = 4, which is shown as 204. Pixels less than half opaque become transparent.
                const int index = qAlpha(px) < 128
                    ? 216
                    : (qRed(px) * 5 + 127) / 255 * 36 + (qGreen(px) * 5 + 127) / 255 * 6 + (qBlue(px) * 5 + 127) / 255;
                // A decoder adds a table entry for each code after the first, so 254 codes fill
                // entries 258 to 510. Clearing now keeps it from reaching the point where it would
                // expect 10-bit codes.
                if (run == 254) {
                    code(256);
                    run = 0;
                }
                code(index);
                ++run;
            }
        }
        code(257);
        if (bits > 0)
            data.append(char(acc & 0xFF));
        // Image data travels in blocks of at most 255 bytes, each led by its length: 600 bytes
        // become 255, 255 and 90. The zero after the loop ends the list.
        for (int at = 0; at < data.size(); at += 255) {
            const int n = qMin(255, data.size() - at);
            out.append(char(n)).append(data.mid(at, n));
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    return out;
}

} // namespace platform_web
