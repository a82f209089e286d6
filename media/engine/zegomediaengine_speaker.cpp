// The speaker of a play, a device like the capture's (its states: see
// SpeakerDevice). The play starts on the null sink and shows its picture at
// once; its speaker opens meanwhile on a thread of its own and takes the
// null sink's place once open, so a speaker slow to open, or hanging in its
// open, holds no picture. Any number of plays run through one speaker; a
// play's speaker waits only for an element of the speaker that is still in
// its open or was let go and still closes. A speaker still in its open at
// its limit, one that failed, or one that stopped taking sound, is taken
// out of the play, whose sound goes to the null sink again and whose picture
// goes on, and is said once; it is tried on its own on the capture devices'
// waits, and the plays take it again once a try plays through it.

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

void ZegoMediaEngine::SetUpSpeaker()
{
    SpeakerDevice::Owner owner;
    owner.timing = [this]() -> const CaptureDevices::Timings& { return captureDevices_->Timing(); };
    owner.waiting = [this] {
        return std::any_of(players_.begin(), players_.end(),
                           [](const auto& p) { return p.second->pipe && p.second->withoutSpeaker; });
    };
    owner.held = [this] { return SpeakerHeld(); };
    owner.startTry = [this](unsigned serial) { TrySpeaker(serial); };
    owner.stopTry = [this] { speakerTry_.reset(); };
    owner.moveBack = [this] { MoveWaitingPlays(); };
    owner.look = [this] { LookAtSpeakers(); };
    owner.failed = [this] { SaySpeakerFailed(); };
    speaker_ = new SpeakerDevice(std::move(owner), this);
    speaker_->Choose(!IsSyntheticDevice(MediaDeviceKind::Speaker, speakerId_));
}

bool ZegoMediaEngine::PlaysThroughSpeaker() const
{
    return speaker_->PlaysThrough();
}

void ZegoMediaEngine::ChooseSpeaker(const std::string& deviceId)
{
    speakerId_ = deviceId; // played streams started from now on, and those waiting for a speaker
    speaker_->Choose(!IsSyntheticDevice(MediaDeviceKind::Speaker, speakerId_));
    if (speaker_->PlaysThrough())
        MoveWaitingPlays();
}

void ZegoMediaEngine::MoveWaitingPlays()
{
    for (auto& p : players_)
        if (p.second->pipe && p.second->withoutSpeaker)
            AddSpeaker(*p.second);
}

namespace {

// The speaker's elements of the running plays.
template <typename Players>
std::vector<GstElement*> PlayingSpeakers(const Players& players)
{
    std::vector<GstElement*> playing;
    for (const auto& p : players)
        if (p.second->pipe && p.second->speaker)
            playing.push_back(p.second->speaker);
    return playing;
}

} // namespace

GstElement* ZegoMediaEngine::NewSpeakerElement(std::function<bool()>* ready, std::shared_ptr<SoundFlow> flow)
{
    GstElement* device = devices_.CreateElement(MediaDeviceKind::Speaker, speakerId_);
    if (!device)
        return nullptr;
    PlayAsItArrives(device);
    GstElement* speaker = NewSpeakerBin(device, kSoundQueueMaxMs, flow ? std::move(flow) : std::make_shared<SoundFlow>());
    if (!speaker)
        return nullptr;
    // A new open waits for an earlier element of the speaker that is in its
    // open, never for one that plays; and for those let go until they are closed.
    const std::vector<GstElement*> playing = PlayingSpeakers(players_);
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

bool ZegoMediaEngine::SpeakerHeld()
{
    if (speakerOpens_.UnderWay(speakerId_))
        return true;
    const std::vector<GstElement*> playing = PlayingSpeakers(players_);
    for (const std::shared_ptr<WeakElement>& earlier : speakerOpens_.Earlier(speakerId_)) {
        GstElement* element = earlier->Get();
        if (!element)
            continue;
        const bool letGo = std::find(playing.begin(), playing.end(), element) == playing.end();
        gst_object_unref(element);
        if (letGo && earlier->Holding())
            return true;
    }
    return false;
}

void ZegoMediaEngine::AddSpeaker(Player& player)
{
    std::function<bool()> ready;
    auto flow = std::make_shared<SoundFlow>();
    flow->playout = player.playout;
    GstElement* speaker = NewSpeakerElement(&ready, flow);
    if (!speaker) { // unplugged meanwhile: as one that failed
        player.withoutSpeaker = true;
        speaker_->Fail(false);
        return;
    }
    player.withoutSpeaker = false;
    player.speaker = speaker;
    player.soundFlow = flow;
    player.pipe->OpenApart(speaker, "aout", std::move(ready), captureDevices_->Timing().speakerOpenMaxMs);
    const std::string id = player.streamId;
    const unsigned serial = player.serial;
    QTimer::singleShot(captureDevices_->Timing().speakerOpenMaxMs, this, [this, id, serial, speaker] {
        auto it = players_.find(id);
        if (it != players_.end() && it->second->serial == serial && it->second->pipe
            && it->second->speaker == speaker && it->second->pipe->LeaveOutApart())
            LeaveSpeaker(*it->second, speakerOpens_.UnderWay(speakerId_));
    });
}

bool ZegoMediaEngine::SpeakerFailed(const std::string& streamId, unsigned serial, const std::string& element)
{
    if (element != kSpeakerElement)
        return false;
    auto it = players_.find(streamId);
    if (it != players_.end() && it->second->serial == serial && it->second->pipe && it->second->speaker)
        LeaveSpeaker(*it->second, false);
    return true;
}

void ZegoMediaEngine::LeaveSpeaker(Player& player, bool hanging)
{
    player.pipe->TakeOutApart();
    player.speaker = nullptr;
    player.soundFlow.reset();
    player.withoutSpeaker = true;
    speaker_->Fail(hanging);
}

// A speaker that has sound waiting before it and took none for the stall
// gap stopped taking it: its element is stuck, as one hanging in its open.
void ZegoMediaEngine::LookAtSpeakers()
{
    const gint64 now = g_get_monotonic_time();
    const gint64 stallUs = gint64(captureDevices_->Timing().stallMs) * 1000;
    for (auto& p : players_) {
        Player& player = *p.second;
        if (!player.pipe || !player.speaker || !player.soundFlow)
            continue;
        const gint64 taken = player.soundFlow->takenUs.load();
        if (taken != 0 && now - taken >= stallUs && QueuedSound(player.speaker) > 0)
            LeaveSpeaker(player, true);
    }
}

void ZegoMediaEngine::TrySpeaker(unsigned serial)
{
    MediaPipeline::Callbacks cb;
    cb.eos = [this, serial] { Post([this, serial] { speaker_->TryEnded(serial, true); }); };
    cb.failed = [this, serial](bool, const std::string&) {
        Post([this, serial] { speaker_->TryEnded(serial, false); });
    };
    speakerTry_ = MediaPipeline::Create(kSpeakerTry, cb);
    if (speakerTry_)
        speakerTry_->MarkSpeaker();
    std::function<bool()> ready;
    GstElement* speaker = speakerTry_ ? NewSpeakerElement(&ready, nullptr) : nullptr;
    if (!speaker || !AddAndLink(*speakerTry_, speaker, "aout", false)) {
        // Not from within the move that started it.
        QTimer::singleShot(0, this, [this, serial] { speaker_->TryEnded(serial, false); });
        return;
    }
    speakerTry_->CloseWhenLeft(speaker);
    speakerTry_->PlayAsync(std::move(ready), captureDevices_->Timing().tryWaitMaxMs);
    QTimer::singleShot(captureDevices_->Timing().tryMaxMs, this, [this, serial] { speaker_->TryEnded(serial, false); });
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
    GstClockTime queued = it->second->speaker ? QueuedSound(it->second->speaker) : 0;
    if (GstElement* decoding = it->second->pipe->Element("aq"))
        queued += HeldSound(decoding, kAacFrameSamples);
    return int(queued / GST_MSECOND);
}

int ZegoMediaEngine::PlayoutDelayMsForTest(const std::string& streamId) const
{
    auto it = players_.find(streamId);
    return it == players_.end() || !it->second->playout ? -1 : it->second->playout->DelayMs();
}

void ZegoMediaEngine::SaySpeakerFailed()
{
    const std::string id = speakerId_;
    qWarning("media engine: the speaker failed; streams play without sound while it is tried again");
    Notify([id](IZegoEventHandler& h) {
        h.onLocalDeviceExceptionOccurred(ZEGO_DEVICE_EXCEPTION_TYPE_OPEN_FAILED, ZEGO_DEVICE_TYPE_SPEAKER, id);
    });
}
