#pragma once
// TPublicVideo: one public video panel of the room's left column. For now a
// placeholder of the panel's size; the tiles, titles and meters come with the
// video windows. GUI thread only.

#include <QWidget>

class TPublicVideo : public QWidget {
    Q_OBJECT
public:
    explicit TPublicVideo(QWidget* room);

protected:
    void paintEvent(QPaintEvent* event) override;
};
