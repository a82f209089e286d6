// The speaker of a play, a device like the capture's. The play starts on the
// null sink and shows its picture at once; its speaker opens meanwhile on a
// thread of its own and takes the null sink's place once open, so a speaker
// slow to open, or hanging in its open, holds no picture. Any number of plays
// run through one speaker; a play's speaker waits only for an element of the
// speaker that is still in its open or was let go and still closes. At its
// open's limit a speaker still in its open, or one that failed, is left out
// and said once; while any play goes without it, the speaker is
// tried on its own on a growing wait, and those plays are moved back once a
// try plays through it.

#include "media/engine/zegomediaengine_p.h"

#include "media/engine/backoff.h"
#include "media/engine/soundqueue.h"

#include <QTimer>

#include <algorithm>

namespace {

// The name the play gives its speaker's element, which its errors name.
const char* const kSpeakerElement = "speaker";

// What a try of the speaker plays through it: a moment of silence, whose end
// tells that the speaker took it.
const char* const kSpeakerTry = "audiotestsrc wave=silence num-buffers=10 ! audioconvert ! audioresample ! "
                                "audio/x-raw,rate=48000,channels=2 ! audioconvert name=aout";

// The speaker's state, and the one it is on its way to.
GstState StateOf(GstElement* speaker, GstState* pending)
{
    GstState state = GST_STATE_VOID_PENDING;
    *pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(speaker, &state, pending, 0);
    return state;
}

// The sink of a speaker's element (it, or the first inside it), a reference
// of the caller's; null when none.
GstElement* SinkOf(GstElement* speaker)
{
    if (!GST_IS_BIN(speaker))
        return GST_ELEMENT(gst_object_ref(speaker));
    GstElement* sink = nullptr;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(speaker));
    GValue item = G_VALUE_INIT;
    while (!sink && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElement* element = GST_ELEMENT(g_value_get_object(&item));
        if (GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK) && !GST_IS_BIN(element))
            sink = GST_ELEMENT(gst_object_ref(element));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return sink;
}

// A speaker plays what reaches it at its device's own pace: it neither holds
// the play's start until its first sound (the picture would wait in the
// meantime, and what came meanwhile would stay queued behind it for good)
// nor holds back sound that came early.
void PlayAsItArrives(GstElement* speaker)
{
    GstElement* sink = SinkOf(speaker);
    if (!sink)
        return;
    GObjectClass* type = G_OBJECT_GET_CLASS(sink);
    if (g_object_class_find_property(type, "sync") && g_object_class_find_property(type, "async"))
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_object_unref(sink);
}

// Whether sound reached the speaker's sink.
bool Heard(GstElement* speaker)
{
    GstElement* sink = SinkOf(speaker);
    if (!sink)
        return false;
    GstSample* sample = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "last-sample"))
        g_object_get(sink, "last-sample", &sample, nullptr);
    gst_object_unref(sink);
    if (!sample)
        return false;
    gst_sample_unref(sample);
    return true;
}

} // namespace

bool ZegoMediaEngine::PlaysThroughSpeaker() const
{
    return !IsSyntheticDevice(MediaDeviceKind::Speaker, speakerId_) && !speakerTries_->down;
}

GstElement* ZegoMediaEngine::NewSpeakerElement(std::function<bool()>* ready, std::shared_ptr<SoundFlow> flow)
{
    GstElement* device = devices_.CreateElement(MediaDeviceKind::Speaker, speakerId_);
    if (!device)
        return nullptr;
    PlayAsItArrives(device);
    GstElement* speaker = NewSpeakerBin(device, kSoundQueueTargetMs, kSoundQueueSettleMs, kSoundQueueMaxMs,
                                        flow ? std::move(flow) : std::make_shared<SoundFlow>());
    if (!speaker)
        return nullptr;
    // The speaker's elements of the running plays: a new open waits for one
    // of them that is in its open, never for one that plays.
    std::vector<GstElement*> playing;
    for (const auto& p : players_)
        if (p.second->pipe && p.second->speaker)
            playing.push_back(p.second->speaker);
    // Earlier elements of the same speaker, which its open waits for: those
    // let go until they are closed, those of running plays while they open.
    DeviceOpens::Elements letGo, running;
    for (const std::shared_ptr<WeakElement>& earlier : speakerOpens_.Earlier(speakerId_)) {
        GstElement* element = earlier->Get();
        if (!element)
            continue;
        (std::find(playing.begin(), playing.end(), element) == playing.end() ? letGo : running).push_back(earlier);
        gst_object_unref(element);
    }
    gst_object_set_name(GST_OBJECT(speaker), kSpeakerElement);
    speakerOpens_.Add(speakerId_, speaker);
    *ready = [letGo, running] { return DeviceOpens::NoneHolding(letGo) && DeviceOpens::NoneOpening(running); };
    return speaker;
}

void ZegoMediaEngine::AddSpeaker(Player& player)
{
    std::function<bool()> ready;
    player.soundFlow = std::make_shared<SoundFlow>();
    GstElement* speaker = NewSpeakerElement(&ready, player.soundFlow);
    if (!speaker) { // unplugged meanwhile: as one that failed
        player.withoutSpeaker = true;
        SpeakerDown();
        return;
    }
    player.speaker = speaker;
    player.pipe->OpenApart(speaker, "aout", std::move(ready), captureDevices_->Timing().speakerOpenMaxMs);
    const std::string id = player.streamId;
    const unsigned serial = player.serial;
    QTimer::singleShot(captureDevices_->Timing().speakerOpenMaxMs, this, [this, id, serial] {
        auto it = players_.find(id);
        if (it != players_.end() && it->second->serial == serial && it->second->pipe && it->second->speaker
            && it->second->pipe->LeaveOutApart())
            LeaveSpeaker(*it->second);
    });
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

void ZegoMediaEngine::LeaveSpeaker(Player& player)
{
    player.speaker = nullptr;
    if (player.pipe->LeaveOutApart()) {
        player.withoutSpeaker = true;
        SpeakerDown();
        return;
    }
    // Its failure in the play stopped the play's sound and picture.
    player.pipe.reset();
    SpeakerDown();
    StartPlayerPipeline(player);
}

void ZegoMediaEngine::SpeakerDown()
{
    SpeakerTries& tries = *speakerTries_;
    tries.worked.stop();
    if (tries.down)
        return;
    tries.down = true;
    SaySpeakerFailed();
    tries.retry.start(Backoff(tries.attempts, captureDevices_->Timing().retryMs, captureDevices_->Timing().retryMaxMs));
}

void ZegoMediaEngine::TrySpeaker()
{
    SpeakerTries& tries = *speakerTries_;
    const bool waiting = std::any_of(players_.begin(), players_.end(),
                                     [](const auto& p) { return p.second->pipe && p.second->withoutSpeaker; });
    if (!waiting) {
        // Nobody goes without it: the next play opens it as usual.
        tries.down = false;
        return;
    }
    const unsigned serial = ++tries.serial;
    MediaPipeline::Callbacks cb;
    cb.eos = [this, serial] { Post([this, serial] { SpeakerTryEnded(serial, true); }); };
    cb.failed = [this, serial](bool, const std::string&) { Post([this, serial] { SpeakerTryEnded(serial, false); }); };
    tries.pipe = MediaPipeline::Create(kSpeakerTry, cb);
    std::function<bool()> ready;
    GstElement* speaker = tries.pipe ? NewSpeakerElement(&ready, nullptr) : nullptr;
    if (!speaker || !AddAndLink(*tries.pipe, speaker, "aout", false)) {
        SpeakerTryEnded(serial, false);
        return;
    }
    tries.pipe->CloseWhenLeft(speaker);
    tries.pipe->PlayAsync(std::move(ready), captureDevices_->Timing().speakerOpenMaxMs);
    QTimer::singleShot(captureDevices_->Timing().tryMaxMs, this, [this, serial] { SpeakerTryEnded(serial, false); });
}

void ZegoMediaEngine::SpeakerTryEnded(unsigned serial, bool played)
{
    SpeakerTries& tries = *speakerTries_;
    if (serial != tries.serial || !tries.down)
        return;
    ++tries.serial; // the rest of this try's reports
    tries.pipe.reset();
    if (!played) {
        tries.retry.start(
            Backoff(tries.attempts, captureDevices_->Timing().retryMs, captureDevices_->Timing().retryMaxMs));
        return;
    }
    tries.down = false;
    // It counts as working again (said again when it fails, its waits
    // starting over) only after a long run, as a capture device does.
    tries.worked.start(captureDevices_->Timing().workedMs);
    for (auto& p : players_) {
        Player& player = *p.second;
        if (player.pipe && player.withoutSpeaker) {
            player.pipe.reset();
            StartPlayerPipeline(player);
        }
    }
}

void ZegoMediaEngine::SpeakerWorked()
{
    speakerTries_->attempts = 0;
    speakerReported_.clear();
}

void ZegoMediaEngine::ResetSpeakerTries()
{
    SpeakerTries& tries = *speakerTries_;
    tries.retry.stop();
    tries.worked.stop();
    tries.pipe.reset();
    ++tries.serial;
    tries.down = false;
    tries.attempts = 0;
}

int ZegoMediaEngine::PlaysHeardForTest() const
{
    int heard = 0;
    for (const auto& p : players_) {
        GstState pending;
        heard += p.second->pipe && p.second->speaker && StateOf(p.second->speaker, &pending) == GST_STATE_PLAYING
                 && Heard(p.second->speaker);
    }
    return heard;
}

int ZegoMediaEngine::QueuedSoundMsForTest(const std::string& streamId) const
{
    auto it = players_.find(streamId);
    if (it == players_.end() || !it->second->pipe)
        return -1;
    guint64 queued = it->second->speaker ? QueuedSound(it->second->speaker) : 0;
    if (GstElement* decoding = it->second->pipe->Element("aq")) {
        guint64 level = 0;
        g_object_get(decoding, "current-level-time", &level, nullptr);
        queued += level;
    }
    return int(queued / GST_MSECOND);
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
