#pragma once
// Drawing helpers shared by the picture painters of the skin generator.

#include "tools/skingen/pictures.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QVector>
#include <functional>
#include <map>

enum class Glyph {
    Close, Minimize, Maximize, Restore, Shirt, Menu, Search, Mic, MicOff, Speaker, SpeakerOff,
    Gear, Sliders, Camera, CameraOff, User, Heart, Star, Crown, Lock, Unlock, Gift, Bubble,
    Smile, Flower, Megaphone, Trophy, Envelope, Car, Gamepad, Bag, LetterA, Bold, Italic,
    Underline, Palette, Phone, Monitor, Headset, ZoomIn, ZoomOff, Eye, Home, Coin, Back,
    Shield, Swap, Power, Exit, Dice, Bell, Sparkle, Info, ChevronDown, ChevronUp,
};

// Draws a line icon designed on a 24 x 24 grid, scaled into the box.
void DrawGlyph(QPainter& p, Glyph g, const QRectF& box, const QColor& colour, qreal stroke = 2.0);

QImage NewImage(int w, int h);
QFont UiFont(int pixelSize, bool bold = false);
QColor Mix(const QColor& a, const QColor& b, qreal t);
// Rounded pill or box filled with a vertical gradient.
void FillRounded(QPainter& p, const QRectF& r, qreal radius, const QColor& top, const QColor& bottom,
                 const QColor& border = QColor());
void DrawCenteredText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& colour);
// Draws one emoji of the colour emoji font into a square image.
QImage EmojiImage(char32_t emoji, int size);

using Frames = QVector<QImage>;
using Painter = std::function<Frames(const PictureSpec&)>;
using Registry = std::map<QString, Painter>;

inline Frames One(const QImage& img) { return Frames{img}; }

void RegisterThemes(Registry& r);
void RegisterButtons(Registry& r);
void RegisterRoomPictures(Registry& r);
void RegisterImages(Registry& r);
