/*
 * Shows a copied still picture at first, then each frame passed to OnFrame, stretched to the video
 * label. The zoom buttons change the step count and the scale together, and applyScale turns the
 * scale into a window size. The frames follow indirectly, since each is fitted to the label's size
 * at that moment.
 */
#include "media/previewvideo.h"

#include <QDebug>
#include <QLabel>
#include <QLayout>

PreviewVideo::PreviewVideo(QPixmap picture, QWidget* parent)
    : TDialogBase(QStringLiteral("dialog_preview_video"), parent), image(picture.copy())
{
    setWindowFlags(windowFlags() | Qt::Dialog | Qt::WindowStaysOnTopHint);
    video = qobject_cast<QLabel*>(Registry().FindWidget(QStringLiteral("video_content")));
    if (video) {
        video->setAlignment(Qt::AlignCenter);
        video->setPixmap(image);
    }
    applyScale();
}

void* PreviewVideo::RenderView()
{
    return video ? static_cast<void*>(video) : static_cast<void*>(this);
}

void PreviewVideo::OnFrame(QPixmap frame)
{
    // Frames for a hidden window are dropped, which saves the costly smooth scaling.
    if (!video || !isVisible())
        return;
    // Kept unscaled, so Image() returns the frame as it came.
    image = frame;
    video->setPixmap(frame.scaled(video->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void PreviewVideo::applyScale()
{
    if (!video)
        return;
    const QSize base(320, 240);
    // After two steps the scale is 1.5, which gives 480x360 and a window of 480x380.
    const QSize size(int(base.width() * scale), int(base.height() * scale));
    setMinimumSize(100, 100);
    if (QLayout* main = layout())
        main->activate();
    resize(size.width(), size.height() + 20);
    update();
    qDebug() << "applyScale(): steps=" << steps << ",scale=" << scale << ", maxSteps=" << maxSteps
             << ",scaleStep=" << scaleStep;
    qDebug() << "base(): =" << base;
    qDebug() << "newSize(): =" << size;
}

void PreviewVideo::OnButtonClicked(QObject* sender, QString name)
{
    TDialogBase::OnButtonClicked(sender, name);
    if (name == QLatin1String("btn_zoomin")) {
        if (steps < maxSteps) {
            ++steps;
            scale += scaleStep;
        }
        applyScale();
    } else if (name == QLatin1String("btn_zoomout")) {
        if (steps > 0) {
            --steps;
            scale = qMax(1.0, scale - scaleStep);
        }
        applyScale();
    } else if (name == QLatin1String("btn_close")) {
        emit NotifPreviewVideoClose();
    }
}
