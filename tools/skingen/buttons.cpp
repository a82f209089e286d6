// Buttons: title bars, headers, the exit dialog, the room's tool bars and the
// video tile sprites.

#include "tools/skingen/draw.h"

namespace {

// White is the glyph and caption colour on the skin picture and on coloured faces; kInk below is
// its dark counterpart for light faces, as in the idle font and chat buttons.
const QColor kWhite(255, 255, 255);
const QColor kInk("#4b5563");
const QColor kBlue("#2f80ed");
const QColor kRed("#e5484d");

// Title-bar button of the main window, on the skin picture.
QImage TitleButton(Glyph g, bool hover, bool danger)
{
    // The boxes below are centred by hand in the 50 x 50 picture: 7 + 36 + 7 for the backdrop and
    // 15 + 20 + 15 for the glyph. A change of size has to move both.
    QImage img = NewImage(50, 50);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (hover) {
        p.setPen(Qt::NoPen);
        // danger has an effect only under the pointer, so at rest the close button looks like its
        // neighbours and turns red on hover.
        p.setBrush(danger ? kRed : QColor(255, 255, 255, 56));
        p.drawRoundedRect(QRectF(7, 7, 36, 36), 8, 8);
    }
    DrawGlyph(p, g, QRectF(15, 15, 20, 20), hover ? kWhite : QColor(255, 255, 255, 225), 1.8);
    return img;
}

// Small title-bar button of the dialogs (39 x 19 close, 28 x 19 others).
QImage DialogButton(Glyph g, int w, bool hover, bool danger)
{
    QImage img = NewImage(w, 19);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(danger ? kRed : QColor(255, 255, 255, 60));
        // The half-pixel inset keeps the backdrop within the picture: with w = 39 it spans 0.5 to
        // 38.5 across and 0.5 to 18.5 down.
        p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, 18), 3, 3);
    }
    const qreal s = 11;
    // Centring is worked out from w, so one function serves both widths: w = 39 puts the 11-pixel
    // glyph at x = 14, w = 28 at x = 8.5, and both at y = 4.
    DrawGlyph(p, g, QRectF((w - s) / 2, (19 - s) / 2, s, s), kWhite, 1.4);
    return img;
}

// Labelled pill of the hall and room headers, on the skin picture.
QImage HeaderButton(int w, Glyph g, const QString& text, bool hover)
{
    QImage img = NewImage(w, 25);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A 1-pixel pen centred on half-pixel coordinates covers whole pixels, which keeps the border
    // sharp and inside the picture. With w = 75 the line runs from 0.5 to 74.5 and its ink from 0
    // to 75.
    const QRectF r(0.5, 0.5, w - 1, 24);
    p.setPen(QPen(QColor(255, 255, 255, hover ? 230 : 150), 1));
    p.setBrush(hover ? QColor(255, 255, 255, 64) : QColor(255, 255, 255, 18));
    p.drawRoundedRect(r, 12, 12);
    const QFont font = UiFont(12, true);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    // Icon (14), gap (4) and caption are centred as one group. In a 75-pixel pill, a caption 36
    // pixels wide gives total = 54 and x = 10.5, so the text starts at 28.5. A caption wider than
    // w - 18 makes x negative and is cut off at the edges, so the widths in the header table must
    // leave room for the text.
    const qreal total = 14 + 4 + textWidth, x = (w - total) / 2;
    DrawGlyph(p, g, QRectF(x, 5.5, 14, 14), kWhite, 1.6);
    DrawCenteredText(p, QRectF(x + 18, 0, textWidth, 25), text, font, kWhite);
    return img;
}

// The flag means "is a favourite", not "is under the pointer". Both pictures use the same 25-pixel
// star box, so the star keeps its place and size when the state changes.
QImage Favorite(bool selected)
{
    QImage img = NewImage(31, 31);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        DrawGlyph(p, Glyph::Star, QRectF(3, 3, 25, 25), QColor("#ffc83d"));
    } else {
        // Outline: the full star with a smaller one cut out of it.
        DrawGlyph(p, Glyph::Star, QRectF(3, 3, 25, 25), QColor(255, 255, 255, 235));
        // Clear mode erases what is already there, so the large star has to be drawn first. It
        // needs an image with an alpha channel, and the black passed below leaves no colour
        // behind.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        DrawGlyph(p, Glyph::Star, QRectF(7, 7.17, 17, 17), Qt::black);
    }
    return img;
}

// Round coloured choice of the exit dialog; the caption is the button's own.
QImage ExitChoice(Glyph g, const QColor& colour, bool hover)
{
    QImage img = NewImage(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = hover ? colour.lighter(112) : colour;
    if (hover) {
        // The halo is centred on radius 22 and 3 pixels wide, so it covers radii 20.5 to 23.5:
        // clear of the disc (radius 19) by 1.5 pixels and still inside the 48-pixel picture.
        p.setPen(QPen(QColor(colour.red(), colour.green(), colour.blue(), 90), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 2, 44, 44));
    }
    // A corner radius of 19 is half of the 38-pixel side, which turns the rounded box into a
    // circle. The gradient starts from fill, so hovering brightens the whole disc.
    FillRounded(p, QRectF(5, 5, 38, 38), 19, fill.lighter(110), fill.darker(105));
    DrawGlyph(p, g, QRectF(13, 13, 22, 22), kWhite, 2.0);
    return img;
}

// Font style button: the hover picture doubles as the "selected" picture.
QImage FontButton(Glyph g, bool active)
{
    QImage img = NewImage(24, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (active)
        FillRounded(p, QRectF(0.5, 0.5, 23, 19), 4, QColor("#e3eefb"), QColor("#d3e4f8"), QColor("#8ab4e0"));
    // The glyph box is the same in both states; only the colour and the plate behind it change, so
    // the icon does not jump when the style is switched on.
    DrawGlyph(p, g, QRectF(4, 2, 16, 16), active ? QColor("#1f5fa8") : kInk, 1.6);
    return img;
}

// The accent shows on hover alone; at rest each tool is a kInk glyph without a plate, so the row
// looks uniform until the pointer reaches a button.
QImage ChatTool(Glyph g, const QColor& accent, bool hover)
{
    QImage img = NewImage(30, 30);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (hover)
        FillRounded(p, QRectF(1.5, 1.5, 27, 27), 6, kWhite, QColor("#f4f7fb"), QColor("#c9d3de"));
    DrawGlyph(p, g, QRectF(5, 5, 20, 20), hover ? accent : kInk, 1.7);
    return img;
}

// When outlined is true, fill is ignored: the face is white and the glyph kInk. Otherwise fill
// colours the disc and the glyph is white.
QImage BottomButton(Glyph g, const QColor& fill, bool outlined)
{
    QImage img = NewImage(40, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (outlined) {
        p.setPen(QPen(QColor("#c9d1da"), 1.2));
        p.setBrush(kWhite);
        // The outline adds 0.6 pixel on each side of this 33-pixel circle, giving about 34.2 in
        // total, so it looks as large as the 34-pixel filled disc of the other branch.
        p.drawEllipse(QRectF(3.5, 3.5, 33, 33));
        DrawGlyph(p, g, QRectF(10, 10, 20, 20), kInk, 1.8);
    } else {
        FillRounded(p, QRectF(3, 3, 34, 34), 17, fill.lighter(108), fill.darker(104));
        DrawGlyph(p, g, QRectF(10, 10, 20, 20), kWhite, 1.9);
    }
    return img;
}

// Four 16 x 16 frames side by side, each a glyph in its own colour.
QImage Sprite(const Glyph glyphs[4], const QColor colours[4])
{
    // Frame i covers x from 16 * i to 16 * i + 15, and its glyph is inset by one pixel: frame 2
    // draws from 33 to 47. The margin keeps a frame from showing a strip of its neighbour when it
    // is cut out.
    QImage img = NewImage(64, 16);
    QPainter p(&img);
    for (int i = 0; i < 4; ++i)
        DrawGlyph(p, glyphs[i], QRectF(i * 16 + 1, 1, 14, 14), colours[i], 1.5);
    return img;
}

// A single 16 x 16 picture with the same one-pixel margin as a sprite frame, but in white and
// without state variants.
QImage ZoomButton(Glyph g)
{
    QImage img = NewImage(16, 16);
    QPainter p(&img);
    DrawGlyph(p, g, QRectF(1, 1, 14, 14), kWhite, 1.5);
    return img;
}

// Registers one drawing function under two file names: make(false) paints the first and make(true)
// the second. Nothing is drawn here; painting happens when the registry entry is called. A name
// that is already registered is silently replaced.
void AddPair(Registry& r, const QString& normal, const QString& hover, std::function<QImage(bool)> make)
{
    // make is copied into both lambdas because the parameter is gone once AddPair returns. The
    // PictureSpec is ignored, so the size comes from the drawing function alone.
    r[normal] = [make](const PictureSpec&) { return One(make(false)); };
    r[hover] = [make](const PictureSpec&) { return One(make(true)); };
}

} // namespace

// Fills the registry with the button painters, keyed by relative picture path. The lambdas stored
// here run after this function has returned, so whatever they take from its locals is captured by
// value.
void RegisterButtons(Registry& r)
{
    struct Title { const char* name; Glyph glyph; bool danger; };
    for (const Title& t : {Title{"skin", Glyph::Shirt, false}, Title{"more", Glyph::Menu, false},
                           Title{"min", Glyph::Minimize, false}, Title{"max", Glyph::Maximize, false},
                           Title{"restore", Glyph::Restore, false}, Title{"close", Glyph::Close, true}}) {
        // Copied out of the table row because t refers to a temporary list that ends with the
        // loop, while the painter lives on in the registry.
        const Glyph g = t.glyph;
        const bool danger = t.danger;
        AddPair(r, QString("skin/btn/%1_normal.png").arg(t.name), QString("skin/btn/%1_hover.png").arg(t.name),
                [g, danger](bool hover) { return TitleButton(g, hover, danger); });
    }
    // Dialog pictures use the suffix "highlight" where the main window's use "hover". The close
    // button is 39 pixels wide and the only red one of the three.
    AddPair(r, "skin/btn/btn_close_normal.png", "skin/btn/btn_close_highlight.png",
            [](bool hover) { return DialogButton(Glyph::Close, 39, hover, true); });
    AddPair(r, "skin/btn/btn_mini_normal.png", "skin/btn/btn_mini_highlight.png",
            [](bool hover) { return DialogButton(Glyph::Minimize, 28, hover, false); });
    AddPair(r, "skin/btn/btn_max_normal.png", "skin/btn/btn_max_highlight.png",
            [](bool hover) { return DialogButton(Glyph::Maximize, 28, hover, false); });

    // The suffix is a column because the names are not uniform: ranking becomes
    // ranking_pressed.png, while the others end in _hover.png. The width is that of the finished
    // picture and must fit icon and caption.
    struct Header { const char* name; const char* hoverSuffix; int width; Glyph glyph; const char* text; };
    for (const Header& h : {Header{"ranking", "pressed", 75, Glyph::Trophy, "排行榜"},
                            Header{"recharge", "hover", 65, Glyph::Coin, "充值"},
                            Header{"profile", "hover", 90, Glyph::User, "个人中心"},
                            Header{"backroom", "hover", 86, Glyph::Back, "返回房间"},
                            Header{"hall", "hover", 65, Glyph::Home, "大厅"},
                            Header{"mall", "hover", 65, Glyph::Bag, "商城"},
                            Header{"admin", "hover", 65, Glyph::Shield, "管理"}}) {
        const int w = h.width;
        const Glyph g = h.glyph;
        // The captions are Chinese, so the bytes are decoded explicitly as UTF-8; this source file
        // has to stay in that encoding.
        const QString text = QString::fromUtf8(h.text);
        AddPair(r, QString("skin/btn/%1_normal.png").arg(h.name), QString("skin/btn/%1_%2.png").arg(h.name, h.hoverSuffix),
                [w, g, text](bool hover) { return HeaderButton(w, g, text, hover); });
    }
    // Favorite already has the bool-to-image shape AddPair expects, so it is passed without a
    // lambda; true paints favorite_selected.png.
    AddPair(r, "skin/btn/favorite_normal.png", "skin/btn/favorite_selected.png", Favorite);

    struct Choice { const char* name; Glyph glyph; const char* colour; };
    for (const Choice& c : {Choice{"switch_room", Glyph::Swap, "#3b82f6"}, Choice{"exit_system", Glyph::Power, "#ef4444"},
                            Choice{"exit_room", Glyph::Exit, "#f59e0b"}}) {
        const Glyph g = c.glyph;
        const QColor colour(c.colour);
        AddPair(r, QString("skin/btn/%1_normal.png").arg(c.name), QString("skin/btn/%1_hover.png").arg(c.name),
                [g, colour](bool hover) { return ExitChoice(g, colour, hover); });
    }

    // Shared by the two tables below. The accent is read only in the chat loop, since FontButton
    // takes no such colour.
    struct Named { const char* name; Glyph glyph; const char* accent; };
    for (const Named& f : {Named{"bold", Glyph::Bold, ""}, Named{"italic", Glyph::Italic, ""},
                           Named{"underline", Glyph::Underline, ""}, Named{"color", Glyph::Palette, ""}}) {
        const Glyph g = f.glyph;
        AddPair(r, QString("skin/font_btn/%1_normal.png").arg(f.name), QString("skin/font_btn/%1_hover.png").arg(f.name),
                [g](bool hover) { return FontButton(g, hover); });
    }
    for (const Named& t : {Named{"font", Glyph::LetterA, "#2f80ed"}, Named{"emoji", Glyph::Smile, "#f2a900"},
                           Named{"flower", Glyph::Flower, "#e0457b"}, Named{"broadcast", Glyph::Megaphone, "#f97316"},
                           Named{"dice", Glyph::Dice, "#7c3aed"}, Named{"ranking", Glyph::Trophy, "#d4a017"},
                           Named{"redpacket", Glyph::Envelope, "#e53935"}, Named{"parking", Glyph::Car, "#0ea5e9"},
                           Named{"game", Glyph::Gamepad, "#16a34a"}, Named{"game1", Glyph::Bag, "#db2777"}}) {
        const Glyph g = t.glyph;
        const QColor accent(t.accent);
        AddPair(r, QString("skin/chat_btn/%1_normal.png").arg(t.name), QString("skin/chat_btn/%1_hover.png").arg(t.name),
                [g, accent](bool hover) { return ChatTool(g, accent, hover); });
    }

    // Microphone and speaker have three pictures each (on, on under the pointer, off), so they are
    // registered one by one instead of through AddPair. The off state has no hover picture.
    r["skin/bottom_btn/mic_on.png"] = [](const PictureSpec&) { return One(BottomButton(Glyph::Mic, kBlue, false)); };
    r["skin/bottom_btn/mic_on_hover.png"] = [](const PictureSpec&) { return One(BottomButton(Glyph::Mic, kBlue.lighter(118), false)); };
    r["skin/bottom_btn/mic_off.png"] = [](const PictureSpec&) { return One(BottomButton(Glyph::MicOff, QColor("#9aa3ad"), false)); };
    r["skin/bottom_btn/speaker_on.png"] = [](const PictureSpec&) { return One(BottomButton(Glyph::Speaker, kBlue, false)); };
    r["skin/bottom_btn/speaker_on_hover.png"] = [](const PictureSpec&) { return One(BottomButton(Glyph::Speaker, kBlue.lighter(118), false)); };
    r["skin/bottom_btn/speaker_off.png"] = [](const PictureSpec&) { return One(BottomButton(Glyph::SpeakerOff, QColor("#9aa3ad"), false)); };
    // The flag is inverted on the way in: on = false asks for the outlined white face, where kBlue
    // is ignored, and on = true for the filled blue disc.
    AddPair(r, "skin/bottom_btn/avsettings_normal.png", "skin/bottom_btn/avsettings_pressed.png",
            [](bool on) { return BottomButton(Glyph::Gear, kBlue, !on); });
    AddPair(r, "skin/bottom_btn/moresettings_normal.png", "skin/bottom_btn/moresettings_hover.png",
            [](bool on) { return BottomButton(Glyph::Camera, kBlue, !on); });

    // Checkable tool buttons: Normal/Off, Normal/On, Active/Off, Active/On.
    // Plain ones: Normal, Active, Selected, unused.
    const QColor dark("#333b45"), active("#1a73e8"), muted("#d93636"), mutedActive("#b42323");
    // The glyph follows Off/On and the colour follows both: frame 0 is a dark speaker, 1 a red
    // crossed state, 2 a blue speaker, 3 a darker red crossed state. Reordering one array without
    // the other would pair a glyph with the wrong colour.
    r["skin/video/switchAudio.png"] = [=](const PictureSpec&) {
        const Glyph g[4] = {Glyph::Speaker, Glyph::SpeakerOff, Glyph::Speaker, Glyph::SpeakerOff};
        const QColor c[4] = {dark, muted, active, mutedActive};
        return One(Sprite(g, c));
    };
    r["skin/video/switchVideo.png"] = [=](const PictureSpec&) {
        const Glyph g[4] = {Glyph::Camera, Glyph::CameraOff, Glyph::Camera, Glyph::CameraOff};
        const QColor c[4] = {dark, muted, active, mutedActive};
        return One(Sprite(g, c));
    };
    // A plain button, so the glyph stays the same and only the colour tells the states apart:
    // dark, blue, darker blue. The fourth entry repeats dark because Sprite reads four of each.
    r["skin/video/openPreview.png"] = [=](const PictureSpec&) {
        const Glyph g[4] = {Glyph::ZoomIn, Glyph::ZoomIn, Glyph::ZoomIn, Glyph::ZoomIn};
        const QColor c[4] = {dark, active, active.darker(125), dark};
        return One(Sprite(g, c));
    };
    // Here muted and mutedActive serve simply as two reds, for the Active and Selected frames of a
    // plain button.
    r["skin/video/close.png"] = [=](const PictureSpec&) {
        const Glyph g[4] = {Glyph::Close, Glyph::Close, Glyph::Close, Glyph::Close};
        const QColor c[4] = {dark, muted, mutedActive, dark};
        return One(Sprite(g, c));
    };
    r["skin/video/btn_zoom_in.png"] = [](const PictureSpec&) { return One(ZoomButton(Glyph::ZoomIn)); };
    r["skin/video/btn_zoom_out.png"] = [](const PictureSpec&) { return One(ZoomButton(Glyph::ZoomOff)); };
}
