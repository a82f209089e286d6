/*
 * Draws a button from one picture per state, cut from a sheet or loaded from separate files, with
 * an optional caption below. The setters store their source and call UpdateFixedSize, which fits
 * the widget to the picture and caption. The mouse handlers keep the hover and pressed flags and
 * ask for a repaint; paintEvent turns the flags into a state and gets its picture from
 * StatePixmap.
 */
#include "ui/spritebutton.h"

#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

SpriteButton::SpriteButton(QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
}

bool SpriteButton::SetSprite(const QString& path)
{
    // Loaded into a local first, so a failed load leaves the current look as it was.
    QPixmap loaded;
    if (path.isEmpty() || !loaded.load(path))
        return false;
    sheet = loaded;
    // StatePixmap prefers these pictures, so they would hide the new sheet. The rectangles are
    // kept, so they may be set before or after the sheet.
    for (QPixmap& picture : statePictures)
        picture = QPixmap();
    UpdateFixedSize();
    update();
    return true;
}

bool SpriteButton::SetImages(const QString& normal, const QString& hover)
{
    // Both files must load before anything changes.
    QPixmap normalPicture;
    QPixmap hoverPicture;
    if (normal.isEmpty() || hover.isEmpty() || !normalPicture.load(normal) || !hoverPicture.load(hover))
        return false;
    // Drops the sheet and its rectangles, so a later SetSprite shows no picture until
    // SetSpriteRects is called again.
    sheet = QPixmap();
    for (QRect& source : sourceRects)
        source = QRect();
    statePictures[Normal] = normalPicture;
    statePictures[Hover] = hoverPicture;
    statePictures[Pressed] = hoverPicture;
    statePictures[Disabled] = ToGray(normalPicture);
    UpdateFixedSize();
    update();
    return true;
}

void SpriteButton::SetSpriteRects(const QRect& normal, const QRect& hover, const QRect& pressedRect,
                                  const QRect& disabled)
{
    // The order must match the state values, which index both arrays.
    const QRect rects[4] = {normal, hover, pressedRect, disabled};
    for (int state = 0; state < 4; ++state) {
        sourceRects[state] = rects[state];
        statePictures[state] = QPixmap();
        UpdateFixedSize();
        update();
    }
}

void SpriteButton::SetText(const QString& text)
{
    setText(text);
    UpdateFixedSize();
    update();
}

QPixmap SpriteButton::StatePixmap(int state) const
{
    if (state < 0 || state > 3)
        return QPixmap();
    if (!statePictures[state].isNull())
        return statePictures[state];
    if (sheet.isNull())
        return QPixmap();
    // Only the disabled state has a fallback; for the others an empty rectangle means no picture.
    if (state < Disabled)
        return sourceRects[state].isEmpty() ? QPixmap() : sheet.copy(sourceRects[state]);
    if (!sourceRects[Disabled].isEmpty())
        return sheet.copy(sourceRects[Disabled]);
    if (sourceRects[Normal].isEmpty())
        return QPixmap();
    return ToGray(sheet.copy(sourceRects[Normal]));
}

QPixmap SpriteButton::ToGray(const QPixmap& picture)
{
    if (picture.isNull())
        return QPixmap();
    // This format stores each pixel as one QRgb with colours not multiplied by alpha, so the loop
    // can cast the line and keep alpha as it is.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            // The weights 11, 16 and 5 add up to 32, so white stays 255 and the result cannot
            // exceed it; pure red gives 2805 / 32 = 87.
            const int gray = ((11 * qRed(pixel) + 16 * qGreen(pixel) + 5 * qBlue(pixel)) / 32) & 0xff;
            line[x] = qRgba(gray, gray, gray, qAlpha(pixel));
        }
    }
    return QPixmap::fromImage(image);
}

void SpriteButton::UpdateFixedSize()
{
    QSize size;
    // The first state that has a picture sets the size for all of them.
    for (int state = 0; state < 4; ++state) {
        const QPixmap picture = StatePixmap(state);
        if (!picture.isNull()) {
            size = picture.size();
            break;
        }
    }
    // With no picture yet, the size is left alone, even when there is a caption.
    if (!size.isValid() || size.isEmpty())
        return;
    int textWidth = 0;
    int textHeight = 0;
    int gap = 0;
    if (!text().isEmpty()) {
        const QFontMetrics metrics(font());
        textWidth = metrics.horizontalAdvance(text());
        textHeight = metrics.height();
        gap = captionGap;
    }
    // A 40 x 40 picture over a caption 60 wide and 15 high, with a gap of 4, gives 60 x 59.
    setFixedSize(std::max(size.width(), textWidth), size.height() + gap + textHeight);
}

void SpriteButton::enterEvent(QEvent* event)
{
    hover = true;
    update();
    QPushButton::enterEvent(event);
}

void SpriteButton::leaveEvent(QEvent* event)
{
    hover = false;
    // A press dragged off the button stops being drawn as pressed, and coming back shows hover.
    pressed = false;
    update();
    QPushButton::leaveEvent(event);
}

void SpriteButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled()) {
        pressed = true;
        update();
    }
    // QAbstractButton tracks the press and emits clicked(), so it must still get the event.
    QAbstractButton::mousePressEvent(event);
}

void SpriteButton::mouseReleaseEvent(QMouseEvent* event)
{
    pressed = false;
    update();
    QAbstractButton::mouseReleaseEvent(event);
}

void SpriteButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Disabled wins over pressed, and pressed over hover.
    const int state = !isEnabled() ? Disabled : (pressed ? Pressed : (hover ? Hover : Normal));
    const QPixmap picture = StatePixmap(state);
    if (!picture.isNull())
        painter.drawPixmap((width() - picture.width()) / 2, 0, picture);
    if (!text().isEmpty()) {
        const QFontMetrics metrics(font());
        // Uses the same gap as UpdateFixedSize, so the caption fits the height reserved there;
        // without a picture it starts at the top.
        const int top = picture.isNull() ? 0 : picture.height() + captionGap;
        painter.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : QColor(146, 146, 146));
        painter.drawText(QRect(0, top, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, text());
    }
}
