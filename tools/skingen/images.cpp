// Shared pictures: the logo, kit pictures, login buttons, the default avatar,
// the video placeholder and the red-packet dialogs.

#include "tools/skingen/draw.h"

#include <QPainterPath>
#include <QRadialGradient>

namespace {

const QColor kWhite(255, 255, 255);
// This pair colours both the red cards and the header of the list dialog, so a change here keeps
// them matching.
const QColor kRedTop("#f25c5c");
const QColor kRedBottom("#d7283c");
const QColor kGoldText("#ffd75e");

QImage Logo()
{
    QImage img = NewImage(64, 64);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 64, 64);
    g.setColorAt(0, QColor("#2b7de9"));
    g.setColorAt(1, QColor("#12b5cb"));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 16, 16);
    // Islands on a sea: two waves under a play sign.
    QPainterPath play;
    // The triangle's centre of mass lies at x = 31.7, so it looks centred in the 64 pixel tile
    // although its box spans 25 to 45.
    play.moveTo(25, 15); play.lineTo(45, 27); play.lineTo(25, 39); play.closeSubpath();
    p.setBrush(kWhite);
    p.drawPath(play);
    p.setPen(QPen(kWhite, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The waves lie at y = 46 and y = 53, the lower one fainter. Each is two S-shaped curves that
    // meet at x = 32, rising first and then dipping.
    for (int i = 0; i < 2; ++i) {
        QPainterPath wave;
        const qreal y = 46 + i * 7;
        wave.moveTo(13, y);
        wave.cubicTo(19, y - 5, 25, y + 5, 32, y);
        wave.cubicTo(39, y - 5, 45, y + 5, 51, y);
        p.setOpacity(i == 0 ? 1.0 : 0.65);
        p.drawPath(wave);
    }
    return img;
}

// The margin is taken off every side: 26 pixels with a margin of 5 leave a 16 pixel box. It must
// stay below half the width, or DrawGlyph gets a box without a usable width.
QImage GlyphOnly(int w, int h, Glyph g, const QColor& c, qreal stroke, qreal margin)
{
    QImage img = NewImage(w, h);
    QPainter p(&img);
    DrawGlyph(p, g, QRectF(margin, margin, w - 2 * margin, h - 2 * margin), c, stroke);
    return img;
}

// Hovering only makes the disc behind the cross more opaque, so the symbol doesn't move between
// the two states.
QImage DialogClose(bool hover)
{
    QImage img = NewImage(22, 22);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, hover ? 90 : 40));
    p.drawEllipse(QRectF(1, 1, 20, 20));
    DrawGlyph(p, Glyph::Close, QRectF(5, 5, 12, 12), kWhite, 1.8);
    return img;
}

QImage LoginCircle(const QColor& c, bool twoBubbles)
{
    QImage img = NewImage(64, 64);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Radius 28 is half of 56, which turns the rounded square into a circle.
    FillRounded(p, QRectF(4, 4, 56, 56), 28, c.lighter(110), c.darker(106));
    if (twoBubbles) {
        DrawGlyph(p, Glyph::Bubble, QRectF(14, 16, 24, 24), kWhite, 2.4);
        DrawGlyph(p, Glyph::Bubble, QRectF(27, 24, 20, 20), kWhite, 2.4);
    } else {
        DrawGlyph(p, Glyph::Bubble, QRectF(17, 17, 30, 30), kWhite, 2.6);
    }
    return img;
}

// The background fills the whole square without transparency or rounded corners. The shoulders
// peak at y = 72 and the head ends at y = 55, so a strip of background separates them.
QImage DefaultAvatar()
{
    QImage img = NewImage(96, 96);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 96);
    g.setColorAt(0, QColor("#c7d7ea"));
    g.setColorAt(1, QColor("#9fb6d2"));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawEllipse(QPointF(48, 38), 17, 17);
    QPainterPath body;
    body.moveTo(14, 96);
    body.cubicTo(16, 64, 80, 64, 82, 96);
    body.closeSubpath();
    p.drawPath(body);
    return img;
}

QImage VideoPlaceholder()
{
    // Skips NewImage's clearing, which works only because the opaque gradient covers every pixel
    // before anything else is drawn. Keep that fill first.
    QImage img(320, 240, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient g(0, 0, 0, 240);
    g.setColorAt(0, QColor("#2a3441"));
    g.setColorAt(1, QColor("#151b23"));
    p.fillRect(img.rect(), g);
    DrawGlyph(p, Glyph::CameraOff, QRectF(132, 76, 56, 56), QColor("#6b7685"), 2.0);
    DrawCenteredText(p, QRectF(0, 140, 320, 24), QString::fromUtf8("等待视频"), UiFont(14), QColor("#8d98a7"));
    return img;
}

// The shadow goes down first, shifted by (1, 2), so that only its right and bottom rims show. The
// image must therefore extend at least 1 pixel to the right of r and 2 below it.
void RedCard(QPainter& p, const QRectF& r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(r.adjusted(1, 2, 1, 2), 16, 16);
    FillRounded(p, r, 16, kRedTop, kRedBottom);
}

// The frame is 6 pixels wider than the field on both sides. The label sits at a fixed 18 to 54 in
// image coordinates, so a field starting at x = 60 puts its frame exactly at the label's end; one
// further left would overlap it.
void InputBox(QPainter& p, const QRectF& field, const QString& label)
{
    FillRounded(p, field.adjusted(-6, -1, 6, 1), 8, QColor("#f6f6f8"), QColor("#f0f0f3"), QColor("#e3e3e8"));
    DrawCenteredText(p, QRectF(18, field.top(), 36, field.height()), label, UiFont(12), QColor("#6b7280"));
}

QImage SendPacketBackground()
{
    QImage img = NewImage(300, 418);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    RedCard(p, QRectF(2, 2, 294, 412));
    DrawCenteredText(p, QRectF(0, 8, 300, 30), QString::fromUtf8("发红包"), UiFont(16, true), kGoldText);
    // The white panel has to come before the input boxes and the hint, which lie on top of it.
    FillRounded(p, QRectF(14, 42, 272, 226), 12, kWhite, QColor("#fff7f7"));
    InputBox(p, QRectF(60, 147, 190, 30), QString::fromUtf8("金额"));
    InputBox(p, QRectF(60, 205, 190, 30), QString::fromUtf8("个数"));
    DrawCenteredText(p, QRectF(14, 100, 272, 24), QString::fromUtf8("红包金额将平均随机分给抢到的人"), UiFont(11),
                     QColor("#9ca3af"));
    // The gradient reaches slightly beyond the coin's radius of 24, so the darkest shade is never
    // quite reached at the rim.
    QRadialGradient coin(QPointF(150, 368), 26);
    coin.setColorAt(0, QColor("#ffe69a"));
    coin.setColorAt(1, QColor("#f2b705"));
    p.setPen(QPen(QColor("#d99a00"), 1.5));
    p.setBrush(coin);
    p.drawEllipse(QPointF(150, 368), 24, 24);
    DrawCenteredText(p, QRectF(126, 344, 48, 48), QString::fromUtf8("福"), UiFont(22, true), QColor("#c62828"));
    DrawCenteredText(p, QRectF(0, 322, 300, 20), QString::fromUtf8("恭喜发财 · 大吉大利"), UiFont(11), kGoldText);
    return img;
}

QImage OpenPacketBackground()
{
    QImage img = NewImage(300, 360);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    RedCard(p, QRectF(2, 2, 294, 354));
    // The envelope's flap, curving behind the open button.
    QPainterPath flap;
    // Follows the card's outline, from x = 2 to 296 with corners of about 16, so the flap meets
    // the card's edges. If the card's rectangle changes, these points must change as well. The
    // lower curve sags to y = 187.5, just inside the gradient's end at 190.
    flap.moveTo(2, 18); flap.lineTo(2, 150);
    flap.cubicTo(80, 200, 220, 200, 296, 150);
    flap.lineTo(296, 18);
    flap.cubicTo(296, 8, 288, 2, 280, 2);
    flap.lineTo(18, 2);
    flap.cubicTo(10, 2, 2, 8, 2, 18);
    QLinearGradient g(0, 0, 0, 190);
    g.setColorAt(0, QColor("#f46a64"));
    g.setColorAt(1, QColor("#e5414e"));
    p.setPen(QPen(QColor("#c0262f"), 1));
    p.setBrush(g);
    p.drawPath(flap);
    DrawCenteredText(p, QRectF(0, 282, 300, 24), QString::fromUtf8("恭喜发财，大吉大利"), UiFont(13), kGoldText);
    return img;
}

QImage ListPacketBackground()
{
    QImage img = NewImage(300, 360);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // The same shadow offset and card size as in OpenPacketBackground, but drawn by hand because
    // RedCard would fill the card red.
    p.drawRoundedRect(QRectF(3, 4, 294, 354), 16, 16);
    p.setBrush(kWhite);
    p.drawRoundedRect(QRectF(2, 2, 294, 354), 16, 16);
    QPainterPath head;
    head.moveTo(2, 76); head.lineTo(2, 18); head.cubicTo(2, 8, 10, 2, 18, 2); head.lineTo(280, 2);
    head.cubicTo(288, 2, 296, 8, 296, 18); head.lineTo(296, 76);
    // The header's lower edge arches up to y = 65.5 in the middle, from 76 at the sides.
    head.cubicTo(200, 62, 100, 62, 2, 76);
    QLinearGradient g(0, 0, 0, 76);
    g.setColorAt(0, kRedTop);
    g.setColorAt(1, kRedBottom);
    p.setBrush(g);
    p.drawPath(head);
    return img;
}

// Four 60 x 60 states stacked downwards: normal, hover, pressed, disabled.
QImage OpenButtonSprite()
{
    QImage img = NewImage(60, 240);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The inset is what makes the button seem to move: the disc is 54 pixels wide normally, 56 on
    // hover and 51 when pressed.
    struct State { QColor top, bottom; qreal inset; QColor text; };
    const State states[4] = {
        {QColor("#ffe08a"), QColor("#f0b400"), 3, QColor("#7a4a00")},
        {QColor("#fff0b8"), QColor("#ffc928"), 2, QColor("#7a4a00")},
        {QColor("#f0c04a"), QColor("#d99a00"), 4.5, QColor("#5c3700")},
        {QColor("#e4e4e7"), QColor("#b8b8bf"), 3, QColor("#8a8a93")},
    };
    for (int i = 0; i < 4; ++i) {
        const State& s = states[i];
        // Each state stays within its own 60 pixel row. The hover disc ends 2 pixels above the
        // row's end and its shadow drops 1.5, so nothing spills into the next state. A larger disc
        // or shadow would.
        const QRectF r(s.inset, i * 60 + s.inset, 60 - 2 * s.inset, 60 - 2 * s.inset);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 45));
        p.drawEllipse(r.translated(0, 1.5));
        FillRounded(p, r, r.width() / 2, s.top, s.bottom, s.bottom.darker(112));
        DrawCenteredText(p, r, QString::fromUtf8("開"), UiFont(24, true), s.text);
    }
    return img;
}

// Stores the drawing function by value, so it outlives this call, and runs it only when the entry
// is invoked. The PictureSpec is ignored: these pictures have fixed sizes.
void Add(Registry& r, const QString& path, std::function<QImage()> make)
{
    r[path] = [make](const PictureSpec&) { return One(make()); };
}

} // namespace

// Only fills the registry; no picture is drawn here. The keys are the pictures' paths, and the
// logo is entered under two of them.
void RegisterImages(Registry& r)
{
    Add(r, "logo.ico", Logo);
    Add(r, "skin/image/logo.ico", Logo);
    // A margin of 0 is enough, because the chevron itself spans only 5 to 19 of the 24 grid units,
    // or 2.5 to 9.5 pixels here.
    Add(r, "skin/image/combobox.png", [] { return GlyphOnly(12, 12, Glyph::ChevronDown, QColor("#6b7280"), 1.6, 0); });
    Add(r, "skin/image/search_normal.png", [] { return GlyphOnly(26, 26, Glyph::Search, QColor("#6b7280"), 1.7, 5); });
    Add(r, "skin/image/search_hover.png", [] { return GlyphOnly(26, 26, Glyph::Search, QColor("#2f80ed"), 1.9, 5); });
    Add(r, "skin/image/close_normal.png", [] { return DialogClose(false); });
    Add(r, "skin/image/close_hover.png", [] { return DialogClose(true); });
    Add(r, "skin/image/redPacket_bkg.png", SendPacketBackground);
    Add(r, "skin/image/redPacket_confirm_bg.png", OpenPacketBackground);
    Add(r, "skin/image/redPacket_list.png", ListPacketBackground);
    Add(r, "skin/image/redPacket_confirm_btn.png", OpenButtonSprite);
    Add(r, "skin/login/qq.png", [] { return LoginCircle(QColor("#1ea7f0"), false); });
    Add(r, "skin/login/wx.png", [] { return LoginCircle(QColor("#15b86a"), true); });
    Add(r, "skin/avatars/2.png", DefaultAvatar);
    Add(r, "skin/room/placeholder.png", VideoPlaceholder);
}
