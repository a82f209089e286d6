#pragma once
// What takes decoded frames of one stream: the video tile.

class QPixmap;

class VideoFrameHandler {
public:
    virtual ~VideoFrameHandler() = default;
    virtual void OnFrame(const QPixmap& frame) = 0;
};
