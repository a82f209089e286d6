#pragma once
// TWndVideo: the tile that shows one user's live video in a video window. The
// engine draws into no window: the room connects the media bridge's frame
// signals to the tile's frame slots and the tile paints the current image. A
// hover tool bar switches sound and picture, opens a zoomed preview and, in a
// private window, closes it. GUI thread only.

#include "media/videoframehandler.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

#include "media/previewvideo.h"
class QFrame;
class QPushButton;

class TWndVideo : public QWidget, public VideoFrameHandler {
    Q_OBJECT
public:
    TWndVideo(std::function<void(int)> clickHandler, bool withClose, QWidget* parent);
    ~TWndVideo() override;

    void OnFrame(const QPixmap& frame) override;

    // The opaque view handed to the media bridge for this tile: its canvas
    // (the tile itself without one). Never a native window, which would hide
    // the painted picture.
    void* RenderWinId() const;

    int userid = 0;
    bool videoHidden = true;
    QPixmap placeholder;
    QPixmap current;
    std::string streamId;

    QWidget* Canvas() const { return canvas; }
    QFrame* ToolBar() const { return toolBar; }
    QPushButton* AudioButton() const { return audioButton; }
    QPushButton* VideoButton() const { return videoButton; }
    QPushButton* PreviewButton() const { return previewButton; }
    QPushButton* CloseButton() const { return closeButton; }
    PreviewVideo* Preview() const { return m_dlg_preview; }
    // Back to nobody: hidden, no user, no stream, the placeholder.
    void Reset();

signals:
    void NotifyUpdataFrameData(QPixmap frame);
    void NotifyCloseWnd();

public slots:
    void onCapturedVideoFrameData(QPixmap frame);
    void onRemoteVideoFrameData(std::string streamID, QPixmap frame);

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QPushButton* MakeButton(const QString& sprite, bool checkable);
    void OpenPreview();
    void ShowPicture(bool shown);
    // The own tile's sound button shows the media bridge's microphone state.
    void FollowMicrophone();
    bool PictureCoversTile() const;
    void FollowCover();

    std::function<void(int)> click;
    QWidget* canvas = nullptr;
    bool unshownFrame = false; // a played stream's frame came and is not painted yet
    QFrame* toolBar = nullptr;
    QPushButton* audioButton = nullptr;
    QPushButton* videoButton = nullptr;
    QPushButton* previewButton = nullptr;
    QPushButton* closeButton = nullptr;
    QPointer<PreviewVideo> m_dlg_preview;
};
