// Pictures of the room: member row icons, title badges, chat line icons, dice,
// quick-phrase words, recharge stars and the lucky-gift win display.

#include "tools/skingen/draw.h"

#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace {

// Paints the room's pictures in code and registers them by path. Each helper draws on images from
// NewImage with fixed coordinates; RegisterRoomPictures stores closures that call the helpers, so
// nothing is painted until the caller looks up a path and runs its closure. Still pictures pass
// through Add, which wraps one image as Frames, while animated ones return their frames directly.
// The closures ignore the PictureSpec they receive, so sizes and frame counts here must match
// pictures.h by hand; SavePicture in main.cpp refuses a picture that differs.
const QColor kWhite(255, 255, 255);
const QColor kGold("#f5b400");

QImage Badge(int size, const QColor& colour, Glyph g)
{
    QImage img = NewImage(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the image, and a radius of half the
    // size turns the square into a disc.
    FillRounded(p, QRectF(0.5, 0.5, size - 1, size - 1), size / 2.0, colour.lighter(115), colour.darker(108));
    // Margin and stroke grow with the badge: size 16 gives a margin of 3.2, a glyph box of 9.6 and
    // a stroke of 1.33; size 64 gives 12.8, 38.4 and 5.33.
    const qreal m = size * 0.2;
    DrawGlyph(p, g, QRectF(m, m, size - 2 * m, size - 2 * m), kWhite, size / 12.0);
    return img;
}

QImage CharBadge(const QString& text, const QColor& colour)
{
    QImage img = NewImage(18, 18);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    FillRounded(p, QRectF(0.5, 0.5, 17, 17), 4, colour.lighter(118), colour.darker(110));
    // The box starts one pixel above the image and is 19 high, so its centre lies at y = 8.5
    // instead of 9 and the character sits half a pixel higher.
    DrawCenteredText(p, QRectF(0, -1, 18, 19), text, UiFont(12, true), kWhite);
    return img;
}

QImage Gender(bool male)
{
    QImage img = NewImage(18, 18);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = male ? QColor("#3b82f6") : QColor("#ec4899");
    FillRounded(p, QRectF(0.5, 0.5, 17, 17), 8.5, c.lighter(112), c.darker(105));
    // Round caps and joins let the separate strokes of the symbol meet without notches.
    p.setPen(QPen(kWhite, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (male) {
        // The shaft starts on the ring's upper right diagonal, and the two head strokes end at the
        // same tip, (13.5, 4.5). Moving the ring means moving the shaft's start too.
        p.drawEllipse(QPointF(7.6, 10.4), 3.4, 3.4);
        p.drawLine(QPointF(10.2, 7.8), QPointF(13.5, 4.5));
        p.drawLine(QPointF(10.5, 4.5), QPointF(13.5, 4.5));
        p.drawLine(QPointF(13.5, 4.5), QPointF(13.5, 7.5));
    } else {
        // The ring's lowest point is 7.2 + 3.4 = 10.6, exactly where the stem begins.
        p.drawEllipse(QPointF(9, 7.2), 3.4, 3.4);
        p.drawLine(QPointF(9, 10.6), QPointF(9, 15));
        p.drawLine(QPointF(6.8, 13), QPointF(11.2, 13));
    }
    return img;
}

// A crown or tiara of 18 x 18 with a glint that travels across it.
Frames TitleIcon(bool king)
{
    Frames frames;
    const QColor c = king ? kGold : QColor("#f472b6");
    for (int f = 0; f < 6; ++f) {
        QImage img = NewImage(18, 18);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // A darker crown goes down first and a slightly smaller one on top, which leaves a dark
        // rim that is thickest at the bottom.
        DrawGlyph(p, Glyph::Crown, QRectF(0, 0, 18, 18), c.darker(115));
        DrawGlyph(p, Glyph::Crown, QRectF(1, 0.5, 16, 16), c);
        // SourceAtop keeps the alpha already in the image, so the glint lightens the crown without
        // painting the empty area around it. It must be set after both crowns are drawn.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        // The gradient's start moves 5 pixels to the right per frame, from x = -8 in frame 0 to x
        // = 17 in frame 5. The bright band lies at right angles to this steep axis, so it shows as
        // a shallow slant. Both end colours are transparent, so beyond the band the crown keeps
        // its colour.
        QLinearGradient shine(QPointF(-8 + f * 5, 0), QPointF(-2 + f * 5, 18));
        shine.setColorAt(0, QColor(255, 255, 255, 0));
        shine.setColorAt(0.5, QColor(255, 255, 255, 200));
        shine.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(img.rect(), shine);
        // The list receives a copy of the image, so all drawing for the frame has to be done by
        // now.
        frames.push_back(img);
    }
    return frames;
}

// The crown badge of the king's or queen's enter line.
Frames TitleBanner(bool king)
{
    Frames frames;
    // The flag chooses only the colours and the two characters; the layout is shared, so both
    // banners fit the same table size.
    const QColor top = king ? QColor("#ffd54a") : QColor("#f9a8d4");
    const QColor bottom = king ? QColor("#e09a00") : QColor("#db2777");
    for (int f = 0; f < 6; ++f) {
        QImage img = NewImage(60, 22);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        FillRounded(p, QRectF(0.5, 0.5, 59, 21), 10.5, top, bottom, bottom.darker(115));
        // The crown's box ends at x = 21, where the text box begins.
        DrawGlyph(p, Glyph::Crown, QRectF(5, 3, 16, 16), kWhite);
        DrawCenteredText(p, QRectF(21, 0, 36, 21), QString::fromUtf8(king ? "城主" : "城后"), UiFont(12, true), kWhite);
        // Set after the crown and text so that the glint passes over them as well, while the
        // corners outside the rounded plate stay clear.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        // The same moving glint as in TitleIcon, with 16 pixels per frame for the wider picture:
        // the start runs from x = -20 to x = 60.
        QLinearGradient shine(QPointF(-20 + f * 16, 0), QPointF(-8 + f * 16, 22));
        shine.setColorAt(0, QColor(255, 255, 255, 0));
        shine.setColorAt(0.5, QColor(255, 255, 255, 150));
        shine.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(img.rect(), shine);
        frames.push_back(img);
    }
    return frames;
}

QImage Dice(int face)
{
    // Pip centres, indexed directly by the face, hence the empty row 0. Shorter rows are filled up
    // with (0, 0) points, which the loop below never reaches because it stops after face pips. The
    // face must be 1 to 6.
    static const QPointF pips[7][6] = {
        {}, {{20, 20}}, {{12, 12}, {28, 28}}, {{11, 11}, {20, 20}, {29, 29}},
        {{12, 12}, {28, 12}, {12, 28}, {28, 28}}, {{11, 11}, {29, 11}, {20, 20}, {11, 29}, {29, 29}},
        {{12, 10}, {28, 10}, {12, 20}, {28, 20}, {12, 30}, {28, 30}},
    };
    QImage img = NewImage(40, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // The shadow has the size of the die but lies one pixel further right and two further down, so
    // only a thin edge of it shows once the die covers it.
    p.drawRoundedRect(QRectF(3, 4, 35, 35), 8, 8);
    FillRounded(p, QRectF(2, 2, 35, 35), 8, kWhite, QColor("#e8ecf1"), QColor("#b8c1cc"));
    // As on Chinese dice, the one and the four are red.
    p.setBrush(face == 1 || face == 4 ? QColor("#d62828") : QColor("#1f2933"));
    const qreal r = face == 1 ? 5.5 : 3.4;
    // The die spans 2 to 37, so its middle is 19.5. Taking half a pixel off the table's round
    // numbers puts the centre pip from 20 to exactly there.
    for (int i = 0; i < face; ++i)
        p.drawEllipse(pips[face][i] - QPointF(0.5, 0.5), r, r);
    return img;
}

Frames ColorWord(const QString& text)
{
    Frames frames;
    // Words of four characters get the smaller font so that they fit the 140 pixels with their
    // outline; 加油 is drawn at 24 and 宝贝亲亲 at 22.
    QFont font = UiFont(text.size() > 3 ? 22 : 24, true);
    for (int f = 0; f < 4; ++f) {
        QImage img = NewImage(140, 36);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const int w = QFontMetrics(font).horizontalAdvance(text);
        // addText takes the left end of the baseline, not a top corner. An advance of 88 gives x =
        // (140 - 88) / 2 = 26, and 27 is the height of the baseline.
        path.addText((140 - w) / 2.0, 27, font, text);
        QLinearGradient g(0, 0, 140, 0);
        // Seven stops 60 degrees apart run once round the colour circle, and each frame turns them
        // by 30: frame 0 starts at hue 0, frame 1 at 30. The modulo is needed because fromHsv
        // accepts hues only up to 359; stop 6 of frame 0 turns from 360 into 0.
        for (int i = 0; i <= 6; ++i)
            g.setColorAt(i / 6.0, QColor::fromHsv((i * 60 + f * 30) % 360, 210, 250));
        // The outline goes first. A 4 pixel pen is centred on the letter's edge, so the fill drawn
        // afterwards covers the inner half and about 2 pixels of white remain outside.
        p.setPen(QPen(kWhite, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPath(path);
        frames.push_back(img);
    }
    return frames;
}

// Recharge stars twinkling on the rim of a 36 x 36 avatar square.
Frames Stars(int count)
{
    Frames frames;
    for (int f = 0; f < 8; ++f) {
        QImage img = NewImage(36, 36);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < count; ++i) {
            // Starts at the top and goes clockwise, since y grows downwards: four stars land at
            // the top, right, bottom and left. With a count of zero the loop body, and with it the
            // division, is not reached.
            const qreal a = -M_PI / 2 + i * 2 * M_PI / count;
            // Eight frames make one full sine period, so the animation repeats without a jump. The
            // 1.7 per star shifts the phases so that they do not twinkle together.
            const qreal phase = std::sin((f + i * 1.7) * M_PI / 4);
            // The phase drives size and opacity together. For star 0, frame 2 has phase 1, which
            // gives size 12 and alpha 250; frame 6 has phase -1, which gives size 6 and alpha 130.
            const qreal s = 9.0 + 3.0 * phase;
            const QPointF c(18 + 14 * std::cos(a), 18 + 14 * std::sin(a));
            DrawGlyph(p, Glyph::Sparkle, QRectF(c.x() - s / 2, c.y() - s / 2, s, s),
                      QColor(255, 214, 64, int(190 + 60 * phase)));
        }
        frames.push_back(img);
    }
    return frames;
}

QImage Sunburst()
{
    QImage img = NewImage(232, 232);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(116, 116);
    // The glow ends at 116, half the picture's width, with full transparency, so the rays fade out
    // before the image border cuts them.
    QRadialGradient glow(c, 116);
    glow.setColorAt(0, QColor(255, 214, 90, 250));
    glow.setColorAt(0.55, QColor(255, 150, 20, 170));
    glow.setColorAt(1, QColor(240, 90, 0, 0));
    // fillPath uses no pen, so this is for the disc at the end, which would otherwise get an
    // outline.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 16; ++i) {
        QPainterPath ray;
        // Rays are 22.5 degrees apart and reach 5.625 degrees to either side of their axis, so a
        // ray and the gap beside it are equally wide. Their tips lie at 130, beyond the glow's
        // radius, which keeps the straight outer edges invisible.
        const qreal a = i * 2 * M_PI / 16, d = M_PI / 32;
        ray.moveTo(c);
        ray.lineTo(c + QPointF(130 * std::cos(a - d), 130 * std::sin(a - d)));
        ray.lineTo(c + QPointF(130 * std::cos(a + d), 130 * std::sin(a + d)));
        ray.closeSubpath();
        p.fillPath(ray, glow);
    }
    // Painted over the rays to soften the point where they all meet; it fades to nothing at its
    // own radius of 70.
    QRadialGradient core(c, 70);
    core.setColorAt(0, QColor(200, 40, 30, 200));
    core.setColorAt(0.7, QColor(230, 80, 20, 120));
    core.setColorAt(1, QColor(255, 140, 0, 0));
    p.setBrush(core);
    p.drawEllipse(c, 70, 70);
    return img;
}

QImage WinBanner()
{
    QImage img = NewImage(182, 56);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath ribbon;
    // Two notched tails in one path, each closed as its own subpath. They reach inwards to x = 22
    // and x = 160, under the panel that spans 14 to 168, so the panel must be drawn after them to
    // hide the joints.
    ribbon.moveTo(0, 14); ribbon.lineTo(22, 14); ribbon.lineTo(22, 46); ribbon.lineTo(0, 46); ribbon.lineTo(8, 30);
    ribbon.closeSubpath();
    ribbon.moveTo(182, 14); ribbon.lineTo(160, 14); ribbon.lineTo(160, 46); ribbon.lineTo(182, 46); ribbon.lineTo(174, 30);
    ribbon.closeSubpath();
    p.fillPath(ribbon, QColor("#b91c1c"));
    FillRounded(p, QRectF(14, 6, 154, 38), 8, QColor("#f04438"), QColor("#c81e1e"), QColor("#ffd166"));
    QPainterPath text;
    const QFont font = UiFont(24, true);
    const QString words = QString::fromUtf8("幸运中奖");
    text.addText((182 - QFontMetrics(font).horizontalAdvance(words)) / 2.0, 34, font, words);
    // As in ColorWord, the outline comes before the fill, which leaves about 1.5 pixels of it
    // visible around the letters.
    p.setPen(QPen(QColor("#7a1010"), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(text);
    // Spans roughly the height of the letters above and below their middle instead of the whole
    // banner, so the text shows the full range from pale to deep gold.
    QLinearGradient g(0, 12, 0, 36);
    g.setColorAt(0, QColor("#fff3b0"));
    g.setColorAt(1, QColor("#ffc83d"));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(text);
    return img;
}

// Gold glyph with a dark outline: the digits and the times sign of the win display.
QImage GoldText(const QString& text, int w, int h, int pixelSize)
{
    QImage img = NewImage(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Names the family of the DejaVu file that main.cpp loads. The size is set in pixels, which
    // keeps it independent of the screen's resolution.
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    font.setBold(true);
    QPainterPath path;
    const QFontMetrics fm(font);
    // Centres the line's height, not the digit's own outline, so all digits share one baseline.
    // With h = 32, ascent 24 and descent 6 the baseline is (32 + 24 - 6) / 2 = 25, and the line
    // reaches from 1 to 31.
    path.addText((w - fm.horizontalAdvance(text)) / 2.0, (h + fm.ascent() - fm.descent()) / 2.0, font, text);
    p.setPen(QPen(QColor("#8a3b00"), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor("#fff6c2"));
    g.setColorAt(0.5, QColor("#ffd23f"));
    g.setColorAt(1, QColor("#f08c00"));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
    return img;
}

QImage LevelBadge()
{
    QImage img = NewImage(43, 18);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    FillRounded(p, QRectF(0.5, 0.5, 42, 17), 8.5, QColor("#a78bfa"), QColor("#6d28d9"), QColor("#5b21b6"));
    // The star's box ends at x = 17, where the text box starts, so a larger star needs the text
    // moved as well.
    DrawGlyph(p, Glyph::Star, QRectF(3, 2, 14, 14), QColor("#fde68a"));
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    font.setBold(true);
    DrawCenteredText(p, QRectF(17, 0, 24, 18), "V5", font, kWhite);
    return img;
}

QImage SpeakerTag()
{
    QImage img = NewImage(54, 18);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    FillRounded(p, QRectF(0.5, 0.5, 53, 17), 8.5, QColor("#fb923c"), QColor("#ea580c"));
    // The megaphone takes x 4 to 18 and the text 18 to 52, which leaves a small margin at both
    // rounded ends.
    DrawGlyph(p, Glyph::Megaphone, QRectF(4, 2, 14, 14), kWhite, 1.5);
    DrawCenteredText(p, QRectF(18, -1, 34, 19), QString::fromUtf8("喇叭"), UiFont(11, true), kWhite);
    return img;
}

QImage GlyphIcon(int w, int h, Glyph g, const QColor& c, qreal stroke)
{
    QImage img = NewImage(w, h);
    QPainter p(&img);
    DrawGlyph(p, g, QRectF(0, 0, w, h), c, stroke);
    return img;
}

QImage Gem()
{
    QImage img = NewImage(20, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF outer;
    // Flat top at y = 3, widest at y = 8, point at (10, 18).
    outer << QPointF(5, 3) << QPointF(15, 3) << QPointF(19, 8) << QPointF(10, 18) << QPointF(1, 8);
    QLinearGradient g(0, 3, 0, 18);
    g.setColorAt(0, QColor("#7dd3fc"));
    g.setColorAt(1, QColor("#0284c7"));
    p.setPen(QPen(QColor("#0369a1"), 1));
    p.setBrush(g);
    p.drawPolygon(outer);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1));
    // The light lines are drawn over the filled stone: one across the widest part, kept half a
    // pixel inside the corners, and two facets that meet in its middle at (10, 8).
    p.drawLine(QPointF(1.5, 8), QPointF(18.5, 8));
    p.drawLine(QPointF(7, 3.5), QPointF(10, 8));
    p.drawLine(QPointF(13, 3.5), QPointF(10, 8));
    return img;
}

// The points balance ("豆豆") beside the gold: a gold coin marked 豆.
QImage BeanCoin()
{
    QImage img = NewImage(20, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A radius of 9.5 on a box of 19 gives a full circle; the third colour is the darker rim.
    FillRounded(p, QRectF(0.5, 0.5, 19, 19), 9.5, kGold.lighter(120), kGold.darker(112), kGold.darker(135));
    DrawCenteredText(p, QRectF(0, -0.5, 20, 20), QStringLiteral("豆"), UiFont(12, true), kWhite);
    return img;
}

QImage OpenEnvelope()
{
    // Starts from the very badge used for redpacket.png, so both states match; a change to that
    // colour or glyph belongs in both places. Badge's own painter has ended by the time this one
    // opens on the image.
    QImage img = Badge(16, QColor("#e53935"), Glyph::Envelope);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#ffd54a"));
    // The dot covers 8 to 15 in both directions, which puts it in the lower right quarter, inside
    // the 16 pixel image.
    p.drawEllipse(QPointF(11.5, 11.5), 3.5, 3.5);
    return img;
}

// Locate button of the member list: a target ring with ticks and a centre dot.
QImage Locate()
{
    QImage img = NewImage(14, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue("#2563eb");
    p.setPen(QPen(blue, 1.4));
    // Drawn before a brush is set, so the ring stays hollow. Its centre is (7, 8), the middle of
    // the 14 x 16 image; the ticks end on its edge and the dot below shares its centre.
    p.drawEllipse(QRectF(2.5, 3.5, 9, 9));
    p.drawLine(QPointF(7, 0.5), QPointF(7, 3.5));
    p.drawLine(QPointF(7, 12.5), QPointF(7, 15.5));
    p.drawLine(QPointF(0, 8), QPointF(2.5, 8));
    p.drawLine(QPointF(11.5, 8), QPointF(14, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawEllipse(QRectF(5.5, 6.5, 3, 3));
    return img;
}

// Adapts a painter of one still image to the registry's signature. The function is captured by
// value because the entry outlives this call. Adding a path again replaces its earlier painter.
void Add(Registry& r, const QString& path, std::function<QImage()> make)
{
    r[path] = [make](const PictureSpec&) { return One(make()); };
}

} // namespace

// Paths must match those in pictures.h to the letter, because main.cpp looks painters up by that
// text and also rejects a painter whose path is not in the table.
void RegisterRoomPictures(Registry& r)
{
    r["skin/room/king.gif"] = [](const PictureSpec&) { return TitleIcon(true); };
    r["skin/room/queen.gif"] = [](const PictureSpec&) { return TitleIcon(false); };
    r["skin/room/king1.gif"] = [](const PictureSpec&) { return TitleBanner(true); };
    r["skin/room/queen1.gif"] = [](const PictureSpec&) { return TitleBanner(false); };
    // Both folders hold the same pictures, so one painter is registered under each path.
    for (const char* dir : {"skin/room", "skin/image"}) {
        Add(r, QString("%1/male-small.gif").arg(dir), [] { return Gender(true); });
        Add(r, QString("%1/female-small.gif").arg(dir), [] { return Gender(false); });
    }
    // Same drawing as the GIF of that name; the suffix in the path decides which format
    // SavePicture writes.
    Add(r, "skin/room/female-small.png", [] { return Gender(false); });
    Add(r, "skin/room/idb_video.png", [] { return GlyphIcon(16, 16, Glyph::Camera, QColor("#9aa3ad"), 1.5); });
    for (const char* dir : {"skin/room", "skin/icos"}) {
        Add(r, QString("%1/pub.png").arg(dir), [] { return Badge(16, QColor("#16a34a"), Glyph::Mic); });
        Add(r, QString("%1/priv.png").arg(dir), [] { return Badge(16, QColor("#2563eb"), Glyph::Mic); });
        Add(r, QString("%1/prio.png").arg(dir), [] { return Badge(16, QColor("#7c3aed"), Glyph::Lock); });
    }
    Add(r, "skin/room/shizhu.png", [] { return CharBadge(QString::fromUtf8("室"), QColor("#e4572e")); });
    Add(r, "skin/room/fushizhu.png", [] { return CharBadge(QString::fromUtf8("副"), QColor("#f59e0b")); });
    Add(r, "skin/room/guanli.png", [] { return CharBadge(QString::fromUtf8("管"), QColor("#2563eb")); });
    Add(r, "skin/room/yizhu.gif", [] { return CharBadge(QString::fromUtf8("艺"), QColor("#9333ea")); });
    Add(r, "skin/room/phoneuser.gif", [] { return GlyphIcon(16, 16, Glyph::Phone, QColor("#64748b"), 1.5); });
    Add(r, "skin/room/pc.png", [] { return GlyphIcon(16, 16, Glyph::Monitor, QColor("#64748b"), 1.5); });
    Add(r, "skin/room/kf.png", [] { return Badge(64, QColor("#0d9488"), Glyph::Headset); });

    Add(r, "skin/room/win/rotate.png", Sunburst);
    Add(r, "skin/room/win/wintherebate.png", WinBanner);
    Add(r, "skin/room/win/times.png", [] { return GoldText(QString::fromUtf8("×"), 18, 20, 20); });
    // The digit is captured by value, since the closure runs after the loop has ended. The ten
    // pictures share one size so that they can stand side by side as a number.
    for (int d = 0; d <= 9; ++d)
        Add(r, QString("skin/room/win/wincount%1.png").arg(d), [d] { return GoldText(QString::number(d), 24, 32, 30); });

    Add(r, "skin/icos/lock.png", [] { return GlyphIcon(18, 18, Glyph::Lock, QColor("#d97706"), 1.6); });
    Add(r, "skin/icos/unlock.png", [] { return GlyphIcon(18, 18, Glyph::Unlock, QColor("#6b7280"), 1.6); });
    Add(r, "skin/icos/speaker.png", SpeakerTag);
    Add(r, "skin/icos/gift_close.png", [] { return GlyphIcon(10, 11, Glyph::ChevronUp, QColor("#4b5563"), 1.6); });
    Add(r, "skin/icos/gift_open.png", [] { return GlyphIcon(10, 11, Glyph::ChevronDown, QColor("#4b5563"), 1.6); });
    // Here the file names mislead: gold.png is the blue gem, and the gold coin is charm.png.
    Add(r, "skin/icos/gold.png", Gem);
    Add(r, "skin/icos/charm.png", BeanCoin);
    Add(r, "skin/icos/locate.png", Locate);

    Add(r, "skin/chat/notice.png", [] { return Badge(16, QColor("#f59e0b"), Glyph::Bell); });
    Add(r, "skin/chat/speaker.png", [] { return Badge(16, QColor("#f97316"), Glyph::Megaphone); });
    Add(r, "skin/chat/luxury.png", [] { return Badge(16, QColor("#a855f7"), Glyph::Gift); });
    Add(r, "skin/chat/redpacket.png", [] { return Badge(16, QColor("#e53935"), Glyph::Envelope); });
    Add(r, "skin/chat/redpacket_open.png", OpenEnvelope);
    Add(r, "skin/chat/ack.png", [] { return Badge(16, QColor("#ec4899"), Glyph::Heart); });
    Add(r, "skin/chat/system.png", [] { return Badge(16, QColor("#3b82f6"), Glyph::Info); });

    for (int d = 1; d <= 6; ++d)
        Add(r, QString("skin/dice/%1.gif").arg(d), [d] { return Dice(d); });
    // Paired with ColorWordKeys() by position, so both lists need the same order and length: entry
    // 2 is 冒个泡 for the key maogepaopao. A key added in pictures.h needs its word here, because
    // words[i] must exist for each key.
    const QStringList words = {"宝贝亲亲", "加油", "冒个泡", "牛牛牛", "啪啪啪", "散花", "太棒了", "哇噻好听", "美女哇", "再来一首"};
    const QStringList keys = ColorWordKeys();
    for (int i = 0; i < keys.size(); ++i) {
        const QString word = words[i];
        r[QString("skin/ColorWord/%1.gif").arg(keys[i])] = [word](const PictureSpec&) { return ColorWord(word); };
    }
    // The number in the file name is the number of stars on the rim, from 1 to 6.
    for (int s = 1; s <= 6; ++s)
        r[QString("skin/res_level/star/s_%1.gif").arg(s)] = [s](const PictureSpec&) { return Stars(s); };
    // The level is fixed in the drawing as "V5"; another level would need its own painter or a
    // parameter.
    Add(r, "skin/res_level/5/1714375321435dP2dtrjh.png", LevelBadge);
}
