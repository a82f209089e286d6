/*
 * Paints single-colour symbols and supplies the canvas, font, colour and text helpers that the
 * pictures are built from. Each symbol is laid out on a grid of 24 x 24 units with y pointing
 * down. DrawGlyph maps that grid onto the caller's box, then either fills a shape itself or
 * strokes the path it gets from OutlinePath, which passes symbols it doesn't know on to
 * ObjectPath. Nothing is kept between calls, but FillRounded and DrawCenteredText leave their pen,
 * brush or font set on the caller's painter, while DrawGlyph restores it.
 */
#include "tools/skingen/draw.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainterPath>
#include <QtMath>

// The fill is required, since a QImage made from a size alone holds uninitialised pixels and
// drawings that cover only part of it would show garbage around them.
QImage NewImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// The size is in pixels rather than points, so text keeps its place in the fixed layouts whatever
// the screen's DPI. If the family isn't installed, Qt silently picks another one and the output
// changes.
QFont UiFont(int pixelSize, bool bold)
{
    QFont f("Noto Sans CJK SC");
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Interpolates each channel on its own, alpha included: t = 0 gives a, t = 1 gives b, and black to
// white at t = 0.25 gives 0.25 in red, green and blue. Keep t within 0 to 1, as nothing here
// clamps it.
QColor Mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// The gradient runs straight down from the top edge of r to its bottom edge. A radius of half the
// side of a square r gives a circle, which is how the round buttons are made. Antialiasing is left
// to the caller.
void FillRounded(QPainter& p, const QRectF& r, qreal radius, const QColor& top, const QColor& bottom,
                 const QColor& border)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    // An invalid border colour means no outline. A valid one is a line centred on the edge of r,
    // so half a pixel of it falls outside; leave room for that at the image's border.
    p.setPen(border.isValid() ? QPen(border, 1) : Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
}

void DrawCenteredText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& colour)
{
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, text);
}

// Goes through fromUcs4 because most emoji lie above U+FFFF and need two UTF-16 units, which a
// single QChar can't hold.
QImage EmojiImage(char32_t emoji, int size)
{
    // Noto Color Emoji holds 136-pixel bitmaps; draw once large and scale down smoothly.
    const int big = 136;
    QImage img = NewImage(big, big);
    QFont f("Noto Color Emoji");
    f.setPixelSize(109);
    QPainter p(&img);
    p.setFont(f);
    p.drawText(QRectF(0, 0, big, big), Qt::AlignCenter, QString::fromUcs4(&emoji, 1));
    // Painting has to be finished before the image is read for scaling.
    p.end();
    return img.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

namespace {

// Two separate diagonals between the corners (a, a) and (b, b). The second moveTo starts a new
// subpath, so no line joins them.
QPainterPath Cross(qreal a, qreal b)
{
    QPainterPath path;
    path.moveTo(a, a);
    path.lineTo(b, b);
    path.moveTo(b, a);
    path.lineTo(a, b);
    return path;
}

// Walks ten points, 36 degrees apart, alternating between the outer and inner radius. Starting at
// -90 degrees puts a tip on top, as y grows downwards. With centre (12, 12.5) and radii 10 and
// 4.2, i = 0 gives (12, 2.5) and i = 1 gives about (14.5, 9.1).
QPainterPath Star(QPointF c, qreal outer, qreal inner)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2 == 0) ? outer : inner;
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

// Starts at the bottom tip and runs clockwise. The right half mirrors the left about x = 12, each
// x becoming 24 - x, so a change on one side needs its twin on the other.
QPainterPath Heart()
{
    QPainterPath path;
    path.moveTo(12, 20);
    path.cubicTo(4, 14, 2, 10, 4, 7);
    path.cubicTo(6, 3.5, 10.5, 4, 12, 8);
    path.cubicTo(13.5, 4, 18, 3.5, 20, 7);
    path.cubicTo(22, 10, 20, 14, 12, 20);
    path.closeSubpath();
    return path;
}

// The curve under the capsule bottoms out at y = 16.25 while the stem starts at 17; the thickness
// of the stroke closes that gap.
QPainterPath Mic()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
    path.moveTo(6, 11);
    path.cubicTo(6, 18, 18, 18, 18, 11);
    path.moveTo(12, 17);
    path.lineTo(12, 21);
    path.moveTo(9, 21);
    path.lineTo(15, 21);
    return path;
}

// Only the body, ending at x = 13. The space to its right is left for OutlinePath to add either
// the sound waves or the cross.
QPainterPath Speaker()
{
    QPainterPath path;
    path.moveTo(4, 9);
    path.lineTo(8, 9);
    path.lineTo(13, 5);
    path.lineTo(13, 19);
    path.lineTo(8, 15);
    path.lineTo(4, 15);
    path.closeSubpath();
    return path;
}

// The lens is centred on (10.5, 10.5), and the plus and minus of the zoom symbols use that same
// centre. Along the diagonal its rim lies at about 14.7, so the handle begins just outside it at
// 15.
QPainterPath Magnifier()
{
    QPainterPath path;
    path.addEllipse(QPointF(10.5, 10.5), 6, 6);
    path.moveTo(15, 15);
    path.lineTo(20, 20);
    return path;
}

QPainterPath Camera()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 7, 13, 10), 2, 2);
    path.moveTo(16, 11);
    path.lineTo(21, 8);
    path.lineTo(21, 16);
    path.lineTo(16, 13);
    return path;
}

// The closed form adds the shackle's right leg down to the body at y = 11. The open form stops at
// y = 8, leaving a gap of three units.
QPainterPath Padlock(bool open)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
    path.moveTo(8, 11);
    path.lineTo(8, 8);
    path.cubicTo(8, 2.5, 16, 2.5, 16, 8);
    if (!open)
        path.lineTo(16, 11);
    path.moveTo(12, 15);
    path.lineTo(12, 17);
    return path;
}

// Eight teeth at 45 degree steps, running from radius 7 to 9.5. They start half a unit outside the
// rim of radius 6.5, and the stroke's width joins them to it.
QPainterPath Gear()
{
    QPainterPath path;
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        path.moveTo(12 + 7 * std::cos(a), 12 + 7 * std::sin(a));
        path.lineTo(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
    }
    path.addEllipse(QPointF(12, 12), 6.5, 6.5);
    path.addEllipse(QPointF(12, 12), 2.5, 2.5);
    return path;
}

// Declared ahead because OutlinePath falls through to it before its definition.
QPainterPath ObjectPath(Glyph g);

// Paths drawn with the pen only: window and media symbols here, objects below.
QPainterPath OutlinePath(Glyph g)
{
    QPainterPath path;
    switch (g) {
    case Glyph::Close: return Cross(6, 18);
    case Glyph::Minimize: path.moveTo(6, 16); path.lineTo(18, 16); return path;
    case Glyph::Maximize: path.addRect(QRectF(6, 6, 12, 12)); return path;
    case Glyph::Restore:
        // The front window is a full rectangle, while the rear one has only the edges that would
        // be visible. Nothing is filled, so a complete rear rectangle would show through the front
        // one.
        path.addRect(QRectF(5, 9, 10, 10));
        path.moveTo(9, 9); path.lineTo(9, 5); path.lineTo(19, 5); path.lineTo(19, 15); path.lineTo(15, 15);
        return path;
    case Glyph::Shirt:
        path.moveTo(8, 4); path.lineTo(3, 8); path.lineTo(6, 12); path.lineTo(7, 11); path.lineTo(7, 20);
        path.lineTo(17, 20); path.lineTo(17, 11); path.lineTo(18, 12); path.lineTo(21, 8); path.lineTo(16, 4);
        path.cubicTo(15, 7, 9, 7, 8, 4);
        return path;
    case Glyph::Menu:
        for (int y : {7, 12, 17}) { path.moveTo(5, y); path.lineTo(19, y); }
        return path;
    case Glyph::Search: return Magnifier();
    case Glyph::Mic: return Mic();
    case Glyph::MicOff: path = Mic(); path.moveTo(4, 4); path.lineTo(20, 20); return path;
    case Glyph::Speaker:
        path = Speaker();
        path.moveTo(16, 9); path.cubicTo(18, 11, 18, 13, 16, 15);
        path.moveTo(18, 6.5); path.cubicTo(22, 10, 22, 14, 18, 17.5);
        return path;
    // Cross(16, 21) is centred on (18.5, 18.5); moving it up by 6.5 centres it on y = 12, level
    // with the speaker.
    case Glyph::SpeakerOff: path = Speaker(); path.addPath(Cross(16, 21).translated(0, -6.5)); return path;
    case Glyph::Gear: return Gear();
    case Glyph::Sliders:
        for (int y : {6, 12, 18}) { path.moveTo(4, y); path.lineTo(20, y); }
        path.addEllipse(QPointF(15, 6), 2, 2); path.addEllipse(QPointF(8, 12), 2, 2); path.addEllipse(QPointF(13, 18), 2, 2);
        return path;
    case Glyph::Camera: return Camera();
    case Glyph::CameraOff: path = Camera(); path.moveTo(3, 4); path.lineTo(21, 20); return path;
    case Glyph::User:
        path.addEllipse(QPointF(12, 8), 4, 4);
        path.moveTo(4, 20); path.cubicTo(5, 13, 19, 13, 20, 20);
        return path;
    case Glyph::Lock: return Padlock(false);
    case Glyph::Unlock: return Padlock(true);
    case Glyph::Gift:
        path.addRect(QRectF(4, 9, 16, 4)); path.addRect(QRectF(5, 13, 14, 8));
        path.moveTo(12, 9); path.lineTo(12, 21);
        path.moveTo(12, 9); path.cubicTo(8, 3, 5, 7, 12, 9); path.cubicTo(19, 7, 16, 3, 12, 9);
        return path;
    case Glyph::Bubble:
        path.addRoundedRect(QRectF(3, 4, 18, 13), 5, 5);
        path.moveTo(8, 17); path.lineTo(7, 21); path.lineTo(12, 17);
        return path;
    default: return ObjectPath(g);
    }
}

// The second half of the lookup. A glyph with a case in neither switch ends in the default and
// yields an empty path, which draws nothing and reports no error. That also holds for the shapes
// DrawGlyph fills itself, such as Heart or Crown.
QPainterPath ObjectPath(Glyph g)
{
    QPainterPath path;
    switch (g) {
    case Glyph::Smile:
        path.addEllipse(QPointF(12, 12), 9, 9);
        path.moveTo(8, 14); path.cubicTo(10, 17, 14, 17, 16, 14);
        // The eyes are strokes half a unit long, which the round pen caps turn into dots.
        path.moveTo(9, 9.5); path.lineTo(9, 10); path.moveTo(15, 9.5); path.lineTo(15, 10);
        return path;
    case Glyph::Flower:
        // Five petals at 72 degree steps, the first centred on (12, 5). Neighbouring centres are
        // about 5.9 apart and the radius is 3.2, so the outlines overlap slightly. The ring is
        // centred on y = 10 to leave room for the stem.
        for (int i = 0; i < 5; ++i) {
            const qreal a = -M_PI / 2 + i * 2 * M_PI / 5;
            path.addEllipse(QPointF(12 + 5 * std::cos(a), 10 + 5 * std::sin(a)), 3.2, 3.2);
        }
        path.moveTo(12, 15); path.lineTo(12, 22);
        return path;
    case Glyph::Megaphone:
        path.moveTo(4, 10); path.lineTo(16, 5); path.lineTo(16, 19); path.lineTo(4, 14); path.closeSubpath();
        path.moveTo(7, 15); path.lineTo(8, 20); path.lineTo(11, 20); path.lineTo(10, 16);
        path.moveTo(19, 10); path.lineTo(21, 9); path.moveTo(19, 14); path.lineTo(21, 15);
        return path;
    case Glyph::Trophy:
        path.moveTo(7, 4); path.lineTo(17, 4); path.lineTo(17, 9); path.cubicTo(17, 14, 7, 14, 7, 9); path.closeSubpath();
        path.moveTo(7, 6); path.cubicTo(3, 6, 3, 11, 7.5, 11); path.moveTo(17, 6); path.cubicTo(21, 6, 21, 11, 16.5, 11);
        path.moveTo(12, 13); path.lineTo(12, 17); path.moveTo(8, 20); path.lineTo(16, 20); path.lineTo(15, 17); path.lineTo(9, 17);
        path.closeSubpath();
        return path;
    case Glyph::Envelope:
        path.addRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        path.moveTo(5, 8); path.cubicTo(9, 12, 15, 12, 19, 8);
        path.addEllipse(QPointF(12, 11), 2, 2);
        return path;
    case Glyph::Car:
        path.moveTo(3, 16); path.lineTo(3, 12); path.lineTo(6, 7); path.lineTo(18, 7); path.lineTo(21, 12);
        path.lineTo(21, 16); path.closeSubpath();
        path.moveTo(3, 12); path.lineTo(21, 12);
        path.addEllipse(QPointF(7.5, 17), 2, 2); path.addEllipse(QPointF(16.5, 17), 2, 2);
        return path;
    case Glyph::Gamepad:
        path.addRoundedRect(QRectF(2.5, 7, 19, 11), 5.5, 5.5);
        path.moveTo(7, 10.5); path.lineTo(7, 14.5); path.moveTo(5, 12.5); path.lineTo(9, 12.5);
        path.addEllipse(QPointF(16, 11), 1, 1); path.addEllipse(QPointF(18, 14), 1, 1);
        return path;
    case Glyph::Bag:
        path.moveTo(5, 8); path.lineTo(19, 8); path.lineTo(20, 21); path.lineTo(4, 21); path.closeSubpath();
        path.moveTo(9, 11); path.lineTo(9, 6); path.cubicTo(9, 2, 15, 2, 15, 6); path.lineTo(15, 11);
        return path;
    case Glyph::LetterA:
        path.moveTo(5, 20); path.lineTo(12, 4); path.lineTo(19, 20); path.moveTo(8, 14); path.lineTo(16, 14);
        return path;
    case Glyph::Underline:
        path.moveTo(7, 4); path.lineTo(7, 12); path.cubicTo(7, 18, 17, 18, 17, 12); path.lineTo(17, 4);
        path.moveTo(5, 21); path.lineTo(19, 21);
        return path;
    case Glyph::Italic:
        path.moveTo(10, 4); path.lineTo(18, 4); path.moveTo(6, 20); path.lineTo(14, 20);
        path.moveTo(14, 4); path.lineTo(10, 20);
        return path;
    case Glyph::Phone:
        path.addRoundedRect(QRectF(7, 2.5, 10, 19), 2, 2);
        path.moveTo(11, 18.5); path.lineTo(13, 18.5);
        return path;
    case Glyph::Monitor:
        path.addRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        path.moveTo(12, 16); path.lineTo(12, 20); path.moveTo(8, 20); path.lineTo(16, 20);
        return path;
    case Glyph::Headset:
        path.moveTo(4, 15); path.lineTo(4, 12); path.cubicTo(4, 2, 20, 2, 20, 12); path.lineTo(20, 15);
        path.addRoundedRect(QRectF(3, 12, 4, 7), 1.5, 1.5); path.addRoundedRect(QRectF(17, 12, 4, 7), 1.5, 1.5);
        path.moveTo(19, 19); path.cubicTo(19, 21, 16, 21.5, 13, 21.5);
        return path;
    case Glyph::ZoomIn: path = Magnifier(); path.moveTo(8, 10.5); path.lineTo(13, 10.5); path.moveTo(10.5, 8); path.lineTo(10.5, 13); return path;
    case Glyph::ZoomOff: path = Magnifier(); path.moveTo(8, 10.5); path.lineTo(13, 10.5); return path;
    case Glyph::Eye:
        path.moveTo(2, 12); path.cubicTo(7, 4, 17, 4, 22, 12); path.cubicTo(17, 20, 7, 20, 2, 12);
        path.addEllipse(QPointF(12, 12), 3, 3);
        return path;
    case Glyph::Home:
        path.moveTo(3, 11); path.lineTo(12, 3.5); path.lineTo(21, 11);
        path.moveTo(6, 9); path.lineTo(6, 20); path.lineTo(18, 20); path.lineTo(18, 9);
        path.moveTo(10, 20); path.lineTo(10, 14); path.lineTo(14, 14); path.lineTo(14, 20);
        return path;
    case Glyph::Coin:
        path.addEllipse(QPointF(12, 12), 9, 9);
        path.moveTo(9, 8); path.lineTo(12, 12); path.lineTo(15, 8); path.moveTo(12, 12); path.lineTo(12, 17);
        path.moveTo(9, 12.5); path.lineTo(15, 12.5); path.moveTo(9, 15); path.lineTo(15, 15);
        return path;
    case Glyph::Back:
        path.moveTo(9, 6); path.lineTo(4, 11); path.lineTo(9, 16);
        path.moveTo(4, 11); path.lineTo(15, 11); path.cubicTo(21, 11, 21, 20, 15, 20); path.lineTo(11, 20);
        return path;
    case Glyph::Shield:
        path.moveTo(12, 3); path.lineTo(20, 6); path.cubicTo(20, 14, 17, 18, 12, 21); path.cubicTo(7, 18, 4, 14, 4, 6);
        path.closeSubpath();
        path.moveTo(8.5, 12); path.lineTo(11, 14.5); path.lineTo(15.5, 9.5);
        return path;
    case Glyph::Swap:
        path.moveTo(4, 8); path.lineTo(19, 8); path.moveTo(15, 4); path.lineTo(19, 8); path.lineTo(15, 12);
        path.moveTo(20, 16); path.lineTo(5, 16); path.moveTo(9, 12); path.lineTo(5, 16); path.lineTo(9, 20);
        return path;
    case Glyph::Power:
        path.moveTo(12, 3); path.lineTo(12, 12);
        // Qt measures arc angles counterclockwise from three o'clock. Starting at 60 and sweeping
        // -300 ends at 120, leaving a 60 degree gap at the top for the vertical bar. Without
        // arcMoveTo, arcTo would first draw a line from the bar's end to the arc.
        path.arcMoveTo(QRectF(4, 5, 16, 16), 60);
        path.arcTo(QRectF(4, 5, 16, 16), 60, -300);
        return path;
    case Glyph::Exit:
        path.moveTo(13, 4); path.lineTo(5, 4); path.lineTo(5, 20); path.lineTo(13, 20);
        path.moveTo(10, 12); path.lineTo(21, 12); path.moveTo(17, 8); path.lineTo(21, 12); path.lineTo(17, 16);
        return path;
    case Glyph::Dice:
        // Just the outer square; DrawGlyph adds the dots, as they are filled rather than stroked.
        path.addRoundedRect(QRectF(4, 4, 16, 16), 3.5, 3.5);
        return path;
    case Glyph::Bell:
        path.moveTo(6, 17); path.lineTo(6, 11); path.cubicTo(6, 4, 18, 4, 18, 11); path.lineTo(18, 17);
        path.moveTo(4, 17); path.lineTo(20, 17); path.moveTo(10, 20); path.cubicTo(10, 22, 14, 22, 14, 20);
        return path;
    case Glyph::Info:
        path.addEllipse(QPointF(12, 12), 9, 9);
        path.moveTo(12, 11); path.lineTo(12, 17); path.moveTo(12, 7.5); path.lineTo(12, 8);
        return path;
    case Glyph::ChevronDown: path.moveTo(5, 9); path.lineTo(12, 16); path.lineTo(19, 9); return path;
    case Glyph::ChevronUp: path.moveTo(5, 15); path.lineTo(12, 8); path.lineTo(19, 15); return path;
    default: return path;
    }
}

} // namespace

// The stroke width is given in units of the caller's painter, not of the grid. The box must have a
// width above zero, because the width is a divisor. In a box that isn't square, both the symbol
// and its stroke are stretched.
void DrawGlyph(QPainter& p, Glyph g, const QRectF& box, const QColor& colour, qreal stroke)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Translate comes before scale so that the box's offset stays in the caller's units; the other
    // way round it would be scaled too.
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    // Cancels the scaling above. For a 12 pixel box and stroke 1.8 the pen is 3.6 grid units wide,
    // and the scale of 0.5 brings it back to 1.8.
    const qreal s = stroke * 24.0 / box.width();
    QPen pen(colour, s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Stroking without a fill is the default for the cases below; solid shapes swap the pen for a
    // brush.
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (g) {
    case Glyph::Heart: p.setPen(Qt::NoPen); p.setBrush(colour); p.drawPath(Heart()); break;
    // The lower tips reach only about 8.1 below the centre against 10 above it, so the centre sits
    // half a unit low to balance the star in the box.
    case Glyph::Star: p.setPen(Qt::NoPen); p.setBrush(colour); p.drawPath(Star(QPointF(12, 12.5), 10, 4.2)); break;
    case Glyph::Sparkle: {
        QPainterPath path;
        // The control points lie close to the centre, which pulls the sides inwards between the
        // four tips.
        path.moveTo(12, 2); path.quadTo(13, 11, 22, 12); path.quadTo(13, 13, 12, 22); path.quadTo(11, 13, 2, 12);
        path.quadTo(11, 11, 12, 2);
        p.setPen(Qt::NoPen); p.setBrush(colour); p.drawPath(path);
        break;
    }
    case Glyph::Crown: {
        QPainterPath path;
        path.moveTo(3, 8); path.lineTo(7.5, 13); path.lineTo(12, 5); path.lineTo(16.5, 13); path.lineTo(21, 8);
        path.lineTo(19, 19); path.lineTo(5, 19); path.closeSubpath();
        p.setPen(Qt::NoPen); p.setBrush(colour); p.drawPath(path);
        break;
    }
    case Glyph::Bold: {
        // Drawn as text, so the stroke argument has no effect here. The pixel size is in grid
        // units and scales with the box.
        QFont f("DejaVu Sans");
        f.setPixelSize(19);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, "B");
        break;
    }
    case Glyph::Palette: {
        // Lifting the letter by 2 puts its feet at y = 18, clear of the colour bars that start at
        // 19.5. The bars keep their own fixed colours; only the letter follows the colour
        // argument.
        p.drawPath(OutlinePath(Glyph::LetterA).translated(0, -2));
        p.setPen(Qt::NoPen);
        const QColor bar[] = {QColor("#e53935"), QColor("#fbc02d"), QColor("#43a047"), QColor("#1e88e5")};
        for (int i = 0; i < 4; ++i)
            p.fillRect(QRectF(4 + i * 4, 19.5, 4, 3), bar[i]);
        break;
    }
    case Glyph::Dice:
        p.drawPath(OutlinePath(g));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        for (QPointF c : {QPointF(8.5, 8.5), QPointF(12, 12), QPointF(15.5, 15.5)})
            p.drawEllipse(c, 1.6, 1.6);
        break;
    default: p.drawPath(OutlinePath(g)); break;
    }
    p.restore();
}
