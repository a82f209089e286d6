// A room whose connection is over (its rejoin refused, its reconnect given
// up) ends its media as a leave does: every video closes, the own publish
// and the plays stop and the media room is left, so that nothing logs in or
// publishes again by itself when the link returns. The room shows it: no
// tiles, the user on no microphone, the button offering 上麦. The window
// stays until the user leaves; entering again starts afresh.

#include "room/twndroom.h"

#include "core/logger.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "media/tprivatevideo.h"
#include "media/tpublicvideo.h"
#include "room/micindex.h"
#include "roomfeatures/tuimember.h"

#include <QPushButton>
#include <QTimer>

void TWndRoom::EndOverRoom()
{
    if (roomOver || exited)
        return;
    roomOver = true;
    const int self = TDataWork::GetInstance()->GetUserId();
    CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=ROOM_OVER_MEDIA_END roomid:%d userid:%d mic:%d", roomid,
                                    self, ownMic.Granted());
    awaitingRejoinList = false;
    if (rejoinListLimit)
        rejoinListLimit->stop();

    // The members did not leave their microphones: their videos close
    // without the 关麦 line.
    QList<QPair<int, int>> shown; // userid, microphone
    for (int p = 0; p < publicVideos.size(); ++p) {
        for (int slot = 0; slot < 2 && publicVideos.at(p); ++slot) {
            if (const int userid = publicVideos.at(p)->SlotUserId(slot))
                shown.append({userid, p + 1 + slot * mic::kPublicCount});
        }
    }
    for (const QPointer<TPrivateVideo>& video : privateVideos) {
        if (video)
            shown.append({video->UserId(), mic::kPrivate});
    }
    for (const auto& video : shown) {
        if (ShownMicOf(video.first) != video.second)
            continue; // closed with the microphone it stands beside
        quietReopens.insert(video.first);
        CloseShownVideo(video.first, video.second);
        quietReopens.remove(video.first);
    }
    ClosePrivateVideos();
    // What the bridge still holds of the room (a stream queued or failed,
    // the media room itself) goes too.
    CAVZego::GetInstance()->LogOut(roomid);

    ownMic = mic::OwnMic();
    if (restoreWait)
        restoreWait->stop();
    ShowOwnMicOff();
}
