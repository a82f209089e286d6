// The 28 skin backgrounds and their thumbnails. The client takes a theme's key
// colour from the picture's bottom-right pixel, fills the rest of a window
// with it and derives lighter panel colours from it, so every picture fades
// into its key colour towards the right and bottom edges (no seam where the
// picture ends) and the key colours are saturated mid tones that carry white
// title text and lighten into pleasant pale tints.

#include "tools/skingen/draw.h"

#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace {

// Deterministic on every platform (the standard distributions are not).
class Rng {
public:
    // The multiplication wraps modulo 2^32 and spreads neighbouring seeds far apart. The state
    // must not become zero, because the shifts and xors in Next would then return zero forever;
    // the seeds 1 to 28 used below do not lead there.
    explicit Rng(uint32_t seed) : state(seed * 2654435761u + 12345u) {}
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Gives one of a million even steps from lo up to, but not including, hi. Each call advances
    // the state once, so adding, removing or reordering draws changes everything drawn after them
    // for that theme.
    double Uniform(double lo, double hi) { return lo + (hi - lo) * (Next() % 1000000) / 1000000.0; }

private:
    uint32_t state;
};

// The key is a colour name QColor can parse. Styles 0 to 5 pick a case in ThemePicture, and any
// other number falls through to DrawAurora.
struct ThemeDef {
    const char* key;
    int style;
};

// Key colour (= bottom-right pixel) and drawing style of each theme; theme 5
// is the default of a fresh installation.
const ThemeDef kThemes[kThemeCount] = {
    {"#2b6cb0", 0}, {"#2c7a7b", 1}, {"#2f855a", 2}, {"#6b46c1", 3}, {"#b83280", 4},
    {"#1a73e8", 6}, {"#c05621", 5}, {"#9b2c2c", 0}, {"#276749", 3}, {"#553c9a", 1},
    {"#0987a0", 2}, {"#4a5568", 4}, {"#a0620f", 6}, {"#7048c0", 5}, {"#c2367a", 1},
    {"#2f7fc4", 3}, {"#2f8f5b", 4}, {"#c94a33", 2}, {"#4c56c4", 0}, {"#00796b", 6},
    {"#795548", 1}, {"#37474f", 3}, {"#ad1457", 5}, {"#0277bd", 4}, {"#558b2f", 0},
    {"#8e24aa", 2}, {"#283593", 6}, {"#d35400", 3},
};

// Turns the hue by dh degrees and scales saturation and value in HSV. Adding 360 keeps the
// remainder positive: hue 10 with dh -16 gives 354. The clamps matter because fromHsv rejects
// components above 255, and a value of 211 times 1.35 would be 284.
QColor Shift(const QColor& c, int dh, double ds, double dv)
{
    int h, s, v;
    c.getHsv(&h, &s, &v);
    return QColor::fromHsv((h + dh + 360) % 360, qBound(0, int(s * ds), 255), qBound(0, int(v * dv), 255));
}

// Each band is filled from its sine edge down to the bottom, so the faint white layers add up and
// the picture brightens downwards. The edges start at 12% of the height and follow 11% apart.
void DrawWaves(QPainter& p, int w, int h, Rng& rng)
{
    for (int band = 0; band < 5; ++band) {
        QPainterPath path;
        const double base = h * (0.12 + 0.11 * band), amp = rng.Uniform(25, 70), len = rng.Uniform(500, 900);
        const double phase = rng.Uniform(0, 6.28);
        path.moveTo(0, h);
        for (int x = 0; x <= w; x += 8)
            path.lineTo(x, base + amp * std::sin(x / len * 2 * M_PI + phase));
        path.lineTo(w, h);
        path.closeSubpath();
        p.fillPath(path, QColor(255, 255, 255, 14 + band * 4));
    }
}

void DrawBokeh(QPainter& p, int w, int h, Rng& rng)
{
    for (int i = 0; i < 34; ++i) {
        const QPointF c(rng.Uniform(0, w * 0.8), rng.Uniform(0, h * 0.7));
        const double r = rng.Uniform(18, 110);
        QRadialGradient g(c, r);
        const int a = int(rng.Uniform(18, 55));
        g.setColorAt(0, QColor(255, 255, 255, a));
        // Opacity falls only to two thirds over the first three quarters of the radius and then
        // drops to nothing, which makes a disc with a soft rim instead of a point glow.
        g.setColorAt(0.75, QColor(255, 255, 255, a * 2 / 3));
        g.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, r, r);
    }
}

void DrawStripes(QPainter& p, int w, int h, Rng& rng)
{
    p.save();
    p.rotate(-28);
    // The stripes start left of the origin and reach from -h to 2h, so that the tilted set still
    // covers the corners that the rotation would otherwise leave bare.
    for (int i = -6; i < 14; ++i) {
        const double x = i * 150 + rng.Uniform(-20, 20), width = rng.Uniform(40, 110);
        QLinearGradient g(x, 0, x + width, 0);
        g.setColorAt(0, QColor(255, 255, 255, 0));
        g.setColorAt(0.5, QColor(255, 255, 255, int(rng.Uniform(14, 34))));
        g.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(QRectF(x, -h, width, 3 * h), g);
    }
    p.restore();
    (void)w;
}

void DrawRidges(QPainter& p, int w, int h, Rng& rng, const QColor& key)
{
    for (int layer = 0; layer < 4; ++layer) {
        QPainterPath path;
        const double base = h * (0.30 + 0.09 * layer);
        path.moveTo(0, h);
        // Soft hills: a quadratic curve through the midpoints of random peaks.
        QPointF prev(0, base - rng.Uniform(0, 80));
        path.lineTo(prev);
        // Runs past the right edge because each curve ends at a midpoint, 60 pixels short of its
        // peak. The last midpoint thus lies beyond w and the straight closing lines stay out of
        // view.
        for (int x = 120; x <= w + 240; x += 120) {
            // A peak differs from its neighbour by at most 80 pixels before clamping, and the
            // clamp stops the walk from drifting out of the layer's own strip.
            const QPointF peak(x, qBound(base - 150.0, prev.y() + rng.Uniform(-80, 80), base + 40.0));
            // The previous peak is the control point and the midpoint the end, so adjoining curves
            // share a tangent there and the outline has no kinks.
            path.quadTo(prev, (prev + peak) / 2);
            prev = peak;
        }
        path.lineTo(prev);
        path.lineTo(w, h);
        path.closeSubpath();
        // Even layers are lighter and paler, odd ones darker, so neighbouring hills stay
        // distinguishable where they overlap.
        QColor c = layer % 2 ? Shift(key, 0, 1.0, 0.8) : Shift(key, 10, 0.7, 1.2);
        c.setAlpha(70 + layer * 25);
        p.fillPath(path, c);
    }
}

void DrawRings(QPainter& p, int w, int h, Rng& rng)
{
    const QPointF c(w * rng.Uniform(0.55, 0.8), -h * 0.1);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 14; ++i) {
        // The radii grow by 62 while a pen is less than 36 wide, so neighbouring rings never
        // touch.
        p.setPen(QPen(QColor(255, 255, 255, 16 + (i % 3) * 8), rng.Uniform(10, 36)));
        const double r = 90 + i * 62;
        p.drawEllipse(c, r, r);
    }
}

// Splits each square cell along its top-right to bottom-left diagonal and tints the halves
// independently. Cells may stick out over the right and bottom edges, where the image clips them.
void DrawFacets(QPainter& p, int w, int h, Rng& rng)
{
    const int cell = 160;
    p.setPen(Qt::NoPen);
    for (int y = 0; y < h; y += cell) {
        for (int x = 0; x < w; x += cell) {
            for (int half = 0; half < 2; ++half) {
                QPolygonF tri;
                if (half == 0)
                    tri << QPointF(x, y) << QPointF(x + cell, y) << QPointF(x, y + cell);
                else
                    tri << QPointF(x + cell, y) << QPointF(x + cell, y + cell) << QPointF(x, y + cell);
                const int a = int(rng.Uniform(0, 30));
                p.setBrush(rng.Next() % 2 ? QColor(255, 255, 255, a) : QColor(0, 0, 0, a / 2));
                p.drawPolygon(tri);
            }
        }
    }
}

void DrawAurora(QPainter& p, int w, int h, Rng& rng, const QColor& key)
{
    for (int i = 0; i < 6; ++i) {
        const QPointF c(rng.Uniform(0, w * 0.8), rng.Uniform(0, h * 0.5));
        const double r = rng.Uniform(220, 460);
        QColor tint = Shift(key, int(rng.Uniform(-50, 50)), 0.9, 1.35);
        // The gradient is centred on the origin because the translation and scaling below move it
        // together with the ellipse, flattening both to 60% height.
        QRadialGradient g(QPointF(0, 0), r);
        tint.setAlpha(110);
        g.setColorAt(0, tint);
        tint.setAlpha(0);
        g.setColorAt(1, tint);
        p.save();
        p.translate(c);
        p.scale(1.0, 0.6);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(QPointF(0, 0), r, r);
        p.restore();
    }
}

// Eases from 0 to 1 with a flat slope at both ends, so a fade shows no visible start or stop line.
// For t = 0.25 it gives 0.0625 * 2.5, about 0.16.
double Smooth(double t) { t = qBound(0.0, t, 1.0); return t * t * (3 - 2 * t); }

// Paints a diagonal gradient of shifted key colours, the style's pattern over it, and last the
// fade, which must follow the pattern so that nothing covers the key colour at the edges. The
// generator is seeded afresh from the index, so repeated calls give the same picture.
QImage ThemePicture(int index)
{
    const int w = kThemeWidth, h = kThemeHeight;
    const QColor key(kThemes[index].key);
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient base(0, 0, w * 0.8, h * 0.6);
    base.setColorAt(0, Shift(key, -16, 1.05, 0.78));
    base.setColorAt(0.55, Shift(key, 12, 0.95, 1.02));
    base.setColorAt(1, Shift(key, 26, 0.85, 1.12));
    p.fillRect(img.rect(), base);
    Rng rng(uint32_t(index) + 1);
    switch (kThemes[index].style) {
    case 0: DrawWaves(p, w, h, rng); break;
    case 1: DrawBokeh(p, w, h, rng); break;
    case 2: DrawStripes(p, w, h, rng); break;
    case 3: DrawRidges(p, w, h, rng, key); break;
    case 4: DrawRings(p, w, h, rng); break;
    case 5: DrawFacets(p, w, h, rng); break;
    default: DrawAurora(p, w, h, rng, key); break;
    }
    // The painter has to let go of the image before its pixels are changed directly below.
    p.end();

    // Fade into the key colour towards the right and bottom edges.
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const double fy = Smooth((double(y) / (h - 1) - 0.45) / 0.55);
        for (int x = 0; x < w; ++x) {
            const double fx = Smooth((double(x) / (w - 1) - 0.5) / 0.5);
            // The larger of the two fades wins, so the whole last column and last row reach 1 and
            // hold exactly the key colour, while the left half above 45% of the height stays
            // untouched. Three quarters across at the top, f is about 0.5: red 100 with key red 43
            // becomes 72.
            const double f = std::max(fx, fy);
            const QRgb c = line[x];
            line[x] = qRgb(int(qRed(c) + (key.red() - qRed(c)) * f + 0.5),
                           int(qGreen(c) + (key.green() - qGreen(c)) * f + 0.5),
                           int(qBlue(c) + (key.blue() - qBlue(c)) * f + 0.5));
        }
    }
    return img.convertToFormat(QImage::Format_RGB888);
}

// Takes the top-left square of the full picture, where the pattern is least faded, and shrinks it.
QImage Thumbnail(int index)
{
    const QImage pic = ThemePicture(index).copy(0, 0, 620, 620);
    QImage thumb = pic.scaled(kThumbSize, kThumbSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&thumb);
    p.setRenderHint(QPainter::Antialiasing);
    // A pale window sketch tells the theme's panel colour at a glance.
    p.setPen(Qt::NoPen);
    // About 84% white lets a little of the picture through, which gives the sketched window its
    // pale tint.
    p.setBrush(QColor(255, 255, 255, 215));
    p.drawRoundedRect(QRectF(22, 46, 97, 70), 6, 6);
    p.setBrush(QColor(kThemes[index].key));
    p.drawRoundedRect(QRectF(30, 96, 34, 12), 4, 4);
    p.end();
    return thumb.convertToFormat(QImage::Format_RGB888);
}

} // namespace

void RegisterThemes(Registry& r)
{
    for (int i = 0; i < kThemeCount; ++i) {
        // The index is captured by value since the functions run after the loop variable is gone.
        // Nothing is drawn at registration.
        r[QString("skin/res_theme/pf%1.png").arg(i)] = [i](const PictureSpec&) { return One(ThemePicture(i)); };
        r[QString("skin/res_theme/%1x.png").arg(i)] = [i](const PictureSpec&) { return One(Thumbnail(i)); };
    }
}
