/*
 * Keeps one picture in two forms, a pixmap and an image of the same file, and paints it under
 * whatever QLabel itself draws. SetImage, SetMovie and SetCircle change state and ask for a
 * repaint; paintEvent then stretches the pixmap or cuts the image to a circle. ShowScaledPicture
 * and ShownPicture work on plain labels too, and clear or restore the painted picture before they
 * set the label's own pixmap.
 */
#include "ui/uiimage.h"

#include <QFileInfo>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>

UIImage::UIImage()
    : QLabel(nullptr)
{
}

void UIImage::SetImage(const QString& file)
{
    path = file;
    picture = file.isEmpty() ? QPixmap() : QPixmap(file);
    image = file.isEmpty() ? QImage() : QImage(file);
    update();
}

void UIImage::SetMovie(const QString& file)
{
    if (movie) {
        // The label lets go of the movie before it is deleted.
        setMovie(nullptr);
        delete movie;
        movie = nullptr;
    }
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        movie = new QMovie(file, QByteArray(), this);
        movie->setCacheMode(QMovie::CacheAll);
        setMovie(movie);
        movie->start();
    }
    update();
}

void UIImage::SetCircle(bool on)
{
    circle = on;
    update();
}

void UIImage::paintEvent(QPaintEvent* event)
{
    if (!picture.isNull()) {
        QPainter painter(this);
        if (!circle) {
            painter.drawPixmap(rect(), picture);
        } else if (!image.isNull()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // A 200x100 image in a 100x100 widget becomes 100x50 and is drawn at (-2, 23); the
            // white canvas fills the rest of the circle, whose radius is 48.
            const QImage scaled = image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            const int radius = qMin(width(), height()) / 2 - 2;
            const QPointF centre = QRectF(rect()).center();

            QImage canvas(size(), QImage::Format_ARGB32);
            canvas.fill(Qt::white);
            {
                QPainter canvasPainter(&canvas);
                canvasPainter.drawImage((width() - scaled.width()) / 2 - 2, (height() - scaled.height()) / 2 - 2,
                                        scaled);
            }
            // The canvas has the widget's size, so as a brush it lines up with the widget and does
            // not repeat.
            QPainterPath circlePath;
            circlePath.addEllipse(centre, radius, radius);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.drawPath(circlePath);
            painter.fillPath(circlePath, QBrush(canvas));
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(centre, radius, radius);
        }
    }
    // The painter above has gone out of scope by now; QLabel opens its own on the same widget.
    QLabel::paintEvent(event);
}

void ShowScaledPicture(QLabel* label, const QPixmap& picture)
{
    if (!label)
        return;
    QSize size = label->size();
    if (size.isEmpty())
        size = QSize(78, 78);
    if (auto* kit = qobject_cast<UIImage*>(label))
        kit->SetImage(QString());
    label->setPixmap(picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

ShownPicture ShownPicture::Of(const QLabel* label)
{
    ShownPicture shown;
    if (!label)
        return shown;
    if (auto* kit = qobject_cast<const UIImage*>(label))
        shown.formImage = kit->ImagePath();
    shown.pixmap = label->pixmap(Qt::ReturnByValue);
    shown.taken = true;
    return shown;
}

void ShownPicture::ShowIn(QLabel* label) const
{
    if (!label || !taken)
        return;
    if (auto* kit = qobject_cast<UIImage*>(label))
        kit->SetImage(formImage);
    label->setPixmap(pixmap);
}
