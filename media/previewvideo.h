#pragma once
// PreviewVideo: a stay-on-top window that shows a tile's video larger, zoomed
// in four steps of a quarter up to double size. It shows the frames its tile
// passes on (TWndVideo::NotifyUpdataFrameData). GUI thread only.

#include "ui/tdialogbase.h"

#include <QPixmap>

class QLabel;

class PreviewVideo : public TDialogBase {
    Q_OBJECT
public:
    PreviewVideo(QPixmap picture, QWidget* parent);

    void OnButtonClicked(QObject* sender, QString name) override;
    // The opaque view handed to the media bridge: the video label (or the window).
    void* RenderView();
    double Scale() const { return scale; }
    int Steps() const { return steps; }
    const QPixmap& Image() const { return image; }

signals:
    void NotifPreviewVideoClose();

public slots:
    void OnFrame(QPixmap frame);

private:
    void applyScale();

    double scale = 1.0;
    double scaleStep = 0.25;
    int steps = 0;
    int maxSteps = 4;
    QPixmap image;
    QLabel* video = nullptr;
};
