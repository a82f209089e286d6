#pragma once
// TPrivateVideo: the small floating window of one private or secret
// microphone's video: one tile with a close button and an overlaid title of
// level and gender icons, name and level meter. It reaches its room only
// through the calls the room gives it, and only while the room lives.
// GUI thread only.

#include "media/engine/zegoexpressdefines.h"

#include <QDialog>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <string>

class QFrame;
class QLabel;
class SoundFrame;
class TWndVideo;
class UIImage;

class TPrivateVideo : public QDialog {
    Q_OBJECT
public:
    // What the window asks of its room.
    struct RoomCalls {
        std::function<void()> closeOwnVideo;      // the own user leaves the microphone
        std::function<void(int)> closeUserVideo;  // another user's window closes
        std::function<void(int)> chatTarget;      // a click on the shown user
    };

    explicit TPrivateVideo(QWidget* parent);
    ~TPrivateVideo() override;

    void SetRoom(QObject* room, RoomCalls calls);
    QObject* Room() const { return room.data(); }
    void SetUserId(int userid);
    void SetStreamId(std::string streamId);
    void CloseVideo();

    int UserId() const { return userid; }
    std::string StreamId() const { return streamId; }
    int placementSlot = -1;
    TWndVideo* Tile() const { return tile; }
    SoundFrame* Meter() const { return meter; }
    QLabel* NameLabel() const { return name; }

public slots:
    void onCapturedAudioSpectrum(ZegoAudioSpectrum audioSpectrum);
    void onRemoteAudioSpectrum(std::string streamID, ZegoAudioSpectrum audioSpectrum);
    void onCloseWnd();

protected:
    // Escape and the window manager's close (which rejects) end the window as
    // its close button does: through the room, which stops the stream first.
    void reject() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FillTitle();
    void OnTileClick(int userid);
    void SyncMediaConnections();

    bool dragging = false;
    QPoint dragOffset;
    QFrame* titleBar = nullptr;
    UIImage* levelIcon = nullptr;
    UIImage* genderIcon = nullptr;
    QLabel* name = nullptr;
    QPointer<QObject> room;
    RoomCalls calls;
    int userid = 0;
    QPixmap placeholder;
    std::string streamId;
    SoundFrame* meter = nullptr;
    TWndVideo* tile = nullptr;
    QMetaObject::Connection frames, spectrum;
};
