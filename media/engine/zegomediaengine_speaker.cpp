// The speaker of a play, a device like the capture's: it sits at the end of
// the play's pipeline, which the start opens first, so a speaker that hangs
// in its open holds the whole play. At the capture's start limit a speaker
// still in its open, or one that failed, is replaced by the null sink for
// the rest of that play, whose picture then shows, and is said once. One
// open of a speaker is under way at a time: a play started meanwhile goes
// without it.

#include "media/engine/zegomediaengine_p.h"

#include <QTimer>

#include <algorithm>

namespace {

// The name the play gives its speaker's element, which its errors name.
const char* const kSpeakerElement = "speaker";

// Audio sinks open their device on their way from NULL to READY; one past
// that waits for the play's data, which is no open.
GstState StateOf(GstElement* speaker, GstState* pending)
{
    GstState state = GST_STATE_VOID_PENDING;
    *pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(speaker, &state, pending, 0);
    return state;
}

bool InItsOpen(GstElement* speaker)
{
    GstState pending;
    return StateOf(speaker, &pending) == GST_STATE_NULL && pending != GST_STATE_VOID_PENDING;
}

// Not opened yet: in its open, or its start still waits for an earlier open
// of the same speaker to let it go.
bool NotOpened(GstElement* speaker)
{
    GstState pending;
    return StateOf(speaker, &pending) == GST_STATE_NULL;
}

} // namespace

bool ZegoMediaEngine::SpeakerInItsOpen()
{
    bool opening = false;
    speakerOpens_.erase(std::remove_if(speakerOpens_.begin(), speakerOpens_.end(),
                                       [&](const SpeakerOpen& open) {
                                           GstElement* element = open.element->Get();
                                           if (!element)
                                               return true;
                                           opening = opening || (open.id == speakerId_ && InItsOpen(element));
                                           gst_object_unref(element);
                                           return false;
                                       }),
                        speakerOpens_.end());
    return opening;
}

bool ZegoMediaEngine::PlaysThroughSpeaker(Player& player)
{
    if (IsSyntheticDevice(MediaDeviceKind::Speaker, speakerId_) || player.speakerLeft)
        return false;
    if (!SpeakerInItsOpen())
        return true;
    // An earlier play's open of it, which may have been let go before its
    // limit: said when it still has not returned by this play's.
    QTimer::singleShot(captureDevices_->Timing().startMaxMs, this, [this] {
        if (SpeakerInItsOpen())
            SaySpeakerFailed();
    });
    return false;
}

std::function<bool()> ZegoMediaEngine::AddSpeaker(Player& player)
{
    player.speaker = nullptr;
    GstElement* speaker = devices_.CreateElement(MediaDeviceKind::Speaker, speakerId_);
    if (!speaker)
        return {};
    // Earlier elements of the same speaker, which its open waits to be closed.
    std::vector<std::shared_ptr<WeakElement>> earlier;
    for (const SpeakerOpen& open : speakerOpens_)
        if (open.id == speakerId_)
            earlier.push_back(open.element);
    gst_object_set_name(GST_OBJECT(speaker), kSpeakerElement);
    speakerOpens_.push_back(SpeakerOpen{speakerId_, std::make_shared<WeakElement>(speaker)});
    if (!AddAndLink(*player.pipe, speaker, "aout", false))
        return {};
    player.pipe->CloseWhenLeft(speaker);
    player.speaker = speaker;
    const std::string id = player.streamId;
    const unsigned serial = player.serial;
    QTimer::singleShot(captureDevices_->Timing().startMaxMs, this, [this, id, serial] {
        auto it = players_.find(id);
        if (it != players_.end() && it->second->serial == serial && it->second->pipe && it->second->speaker
            && NotOpened(it->second->speaker))
            LeaveSpeaker(*it->second);
    });
    return [earlier] {
        return std::none_of(earlier.begin(), earlier.end(),
                            [](const std::shared_ptr<WeakElement>& e) { return e->Holding(); });
    };
}

bool ZegoMediaEngine::SpeakerFailed(const std::string& streamId, unsigned serial, const std::string& element)
{
    if (element != kSpeakerElement)
        return false;
    auto it = players_.find(streamId);
    if (it != players_.end() && it->second->serial == serial && it->second->pipe)
        LeaveSpeaker(*it->second);
    return true;
}

// The play starts again at once without it; the pipeline in its open is
// left to it.
void ZegoMediaEngine::LeaveSpeaker(Player& player)
{
    player.speakerLeft = true;
    player.speaker = nullptr;
    player.pipe.reset();
    StartPlayerPipeline(player);
    SaySpeakerFailed();
}

void ZegoMediaEngine::SaySpeakerFailed()
{
    if (speakerReported_ == speakerId_)
        return;
    speakerReported_ = speakerId_;
    const std::string id = speakerId_;
    qWarning("media engine: the speaker did not open; streams play without sound");
    Notify([id](IZegoEventHandler& h) {
        h.onLocalDeviceExceptionOccurred(ZEGO_DEVICE_EXCEPTION_TYPE_OPEN_FAILED, ZEGO_DEVICE_TYPE_SPEAKER, id);
    });
}
