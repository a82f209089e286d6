#pragma once
// TPublicVideo: the video panel of one public microphone in the room's left
// column. Slot 0 shows the microphone's user, slot 1 a linked partner, with a
// title row of names and level meters under the pictures. The panel connects
// each frame and spectrum signal of the media bridge once, while some slot
// needs it. GUI thread only.

#include "media/engine/zegoexpressdefines.h"

#include <QMetaObject>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class SoundFrame;
class TWndVideo;
class UIImage;

class TPublicVideo : public QWidget {
    Q_OBJECT
public:
    explicit TPublicVideo(QWidget* room);
    ~TPublicVideo() override;

    // What a click on a shown user does (the room makes it the chat target).
    void SetClickHandler(std::function<void(int userid)> handler) { click = std::move(handler); }

    void OpenSlot(int userid, int slot);
    void SetSlotStreamId(std::string streamId, int slot);
    void CloseSlot(int slot);
    int GetLinkUserId() const;
    int SlotUserId(int slot) const;
    std::string SlotStreamId(int slot) const;
    TWndVideo* Tile(int slot) const;
    SoundFrame* Meter(int slot) const;
    QWidget* TitleBar(int slot) const;
    QLabel* NameLabel(int slot) const;
    // Connections to the media bridge now held (tests).
    int MediaConnectionCount() const;

public slots:
    void onCapturedAudioSpectrum(ZegoAudioSpectrum audioSpectrum);
    void onRemoteAudioSpectrum(std::string streamID, ZegoAudioSpectrum audioSpectrum);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Slot {
        TWndVideo* tile = nullptr;
        QWidget* bar = nullptr;
        UIImage* level = nullptr;
        QLabel* name = nullptr;
        SoundFrame* meter = nullptr;
        int userid = 0;
        std::string streamId;
        QMetaObject::Connection capturedFrames, remoteFrames;
    };
    void BuildTitleBar(Slot& slot, int levelHeight);
    void FillTitle(int slot);
    void EmptySlot(Slot& slot);
    void LayoutTitles();
    // Connects what the open slots need and drops what none needs any more.
    void SyncMediaConnections();
    void OnTileClick(int userid);

    Slot slots_[2];
    QWidget* titleRow = nullptr;
    QPixmap placeholder;
    std::function<void(int)> click;
    QMetaObject::Connection capturedSpectrum, remoteSpectrum;
};
