#pragma once
// Inner records of ZegoMediaEngine, shared by its source files.

#include "media/engine/backoff.h"
#include "media/engine/heldconnections.h"
#include "media/engine/mediapipeline.h"
#include "media/engine/publishfeed.h"
#include "media/engine/publishlink.h"
#include "media/engine/restartdamping.h"
#include "media/engine/soundqueue.h"
#include "media/engine/zegomediaengine.h"
#include "platform/sentdatawatch.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <set>
#include <QTimer>

// What the streaming threads of one pipeline count, read by the engine's
// quality report.
struct StreamCounters {
    std::atomic<uint64_t> videoFrames{0}; // encoded frames sent, or received
    std::atomic<uint64_t> videoBytes{0};
    std::atomic<uint64_t> audioFrames{0};
    std::atomic<uint64_t> audioBytes{0};
    std::atomic<uint64_t> rendered{0};    // frames handed to the render callback
    std::atomic<uint64_t> sourcePushes{0}; // what a play's source passed on
    std::atomic<int> fpsN{0}, fpsD{1};    // the decoded stream's frame rate
};

// Counter values at the last report, to tell the rates from.
struct CounterMarks {
    uint64_t videoFrames = 0, videoBytes = 0, audioFrames = 0, audioBytes = 0, rendered = 0;
    std::chrono::steady_clock::time_point at;

    static CounterMarks Of(const StreamCounters& c, std::chrono::steady_clock::time_point at)
    {
        return {c.videoFrames, c.videoBytes, c.audioFrames, c.audioBytes, c.rendered, at};
    }
};

// A media server as the addresses of a room's streams name it (host and
// port): judged there or away on its own, so that one server's outage holds
// only the streams on it. Kept only while a stream of the room names it.
struct ZegoMediaEngine::MediaServer {
    bool up = true;  // it answered the last look
    bool quiet = false; // away since a stream's link went quiet
    std::string url; // an address on it, to look for it
    QTimer probe;    // the next look while it is away
    int probes = 0;  // looks since it went away
    std::set<unsigned> looks; // under way: one while it is up, overlapping while away
};

struct ZegoMediaEngine::Room {
    ZegoUser user;
    MediaToken token;
    QTimer warn;
    QTimer expire;
    // The room's state, from which every stream's retries follow.
    bool tokenValid = true; // logged in with a token that has not run out
    // By ServerOf(url), once a stream failed there, for as long as a stream
    // of the room names it: a server away holds the room's streams on it.
    std::map<std::string, std::unique_ptr<MediaServer>> servers;
    // Told reconnecting (a stream of it waits for its server) and not yet back.
    bool away = false;
    bool AllServersUp() const;
};

// What a publish and a play share: the pipeline, its retries, and the room
// whose state lets it run.
struct ZegoMediaEngine::Stream {
    explicit Stream(bool publish) : publish(publish) {}
    const bool publish; // else a play
    std::string streamId;
    std::string roomId;
    std::string url;
    std::string server; // ServerOf(url)
    std::unique_ptr<MediaPipeline> pipe;
    unsigned serial = 0;
    bool up = false; // publishing (the server took it) or playing (a picture came)
    bool said = false; // reported as publishing or playing, and not as asked for again since
    int attempts = 0;
    QTimer retry;
    // What its connection showed at the last look (see CheckQuiet), and since when.
    QTimer quietCheck;
    uint64_t heard = 0;
    unsigned heardSerial = 0; // the pipeline `heard` was read from
    std::chrono::steady_clock::time_point heardAt;
    // Its quiet restarts, and the wait of the one under way.
    RestartDamping damping{kSteadyRunMs, kRetryDelayMs, kStreamRetryMaxMs};
    int quietWaitMs = 0;
    std::shared_ptr<StreamCounters> counters = std::make_shared<StreamCounters>();
    CounterMarks marks;
};

struct ZegoMediaEngine::Publisher : Stream {
    Publisher() : Stream(true) {}
    bool everConnected = false;
    // The sink takes buffers before the server answered the publish, so a
    // publish counts as taken only once it stayed up for a while.
    std::chrono::steady_clock::time_point connectedAt;
    bool everStable = false;
    // Whether its link went quiet (see CheckQuiet), from its connection's looks.
    PublishLinkRule link{kQuietMs};
    SentDataWatch sentData;
    // The local ports of the connections to its server as its pipeline
    // started: none of them is its own.
    std::vector<uint16_t> connectionsBefore;
    // The last try was taken and dropped: the next take is said once it stayed up.
    bool afterDrop = false;
    QTimer settle;
    // Takes dropped at once, damped as quiet restarts are, and the wait of the one under way.
    RestartDamping flaps{kSteadyRunMs, kRetryDelayMs, kStreamRetryMaxMs};
    int flapWaitMs = 0;
    // Refusals in a row by a server that took it before, since when, and
    // those past the steady time (for their growing wait).
    int refusals = 0;
    int longRefusals = 0;
    std::chrono::steady_clock::time_point refusedSince;
};

struct ZegoMediaEngine::Player : Stream {
    Player() : Stream(false) {}
    bool everPlayed = false;
    bool audioMuted = false;
    bool renderOff = false;
    int renderWidth = 0, renderHeight = 0; // 0: the stream's own size
    int quickRetries = 0; // of a stream not yet published, since its start or resume
    bool resuming = false; // the source ended: looked for until it is back, or its room ends the play
    // Since when its stream, there before, is gone, and the looks for it
    // after it was gone long (for their growing wait).
    bool away = false;
    std::chrono::steady_clock::time_point awaySince;
    int longLooks = 0;
    bool videoBroken = false, audioBroken = false;
    int cameraState = -1, micState = -1; // last reported, -1 none yet
    int videoWidth = 0, videoHeight = 0;
    bool withoutSpeaker = false; // on the null sink while the chosen speaker fails
    GstElement* speaker = nullptr; // borrowed, opened apart for `pipe`
    std::shared_ptr<SoundFlow> soundFlow; // of `speaker`'s queue
    std::shared_ptr<PlayoutTimeline> playout; // of `pipe`
    gint64 renderedUs = 0; // when the picture last rendered was handed over, until the view shows it; 0: none
};

struct ZegoMediaEngine::FrameSlot {
    QImage latest;
    gint64 handedOverUs = 0; // of `latest`, monotonic
    bool posted = false;
};

// The loudest band of a spectrum as a sound level from 0 (the floor) to 100 (full scale).
float SoundLevel(const std::vector<float>& bands);

// An RTMP address the pipelines may be given: no spaces or control characters.
bool IsRtmpUrl(const std::string& url);
// The local ports of this process's connections to the server of `url`.
std::vector<uint16_t> ConnectionsToServer(const std::string& url);
// Counts the buffers through a pad of `element` into `counters`; `first` runs
// on the streaming thread with the first one.
void CountBuffers(MediaPipeline& pipe, const char* element, const char* padName,
                  const std::shared_ptr<StreamCounters>& counters, bool video, std::function<void()> first = {});
// The caps a play's frames are scaled to: the stream's own size when empty.
std::string RenderCaps(int width, int height);

// Reads the whole decimal room id a stream id starts with ("1001_52_1": "1001").
std::string StreamRoomPrefix(const std::string& streamId);
// The user part of "room_user_mic", empty when the id has none.
std::string StreamUserPart(const std::string& streamId);
