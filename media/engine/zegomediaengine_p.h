#pragma once
// Inner records of ZegoMediaEngine, shared by its source files.

#include "media/engine/mediapipeline.h"
#include "media/engine/zegomediaengine.h"

#include <QImage>

#include <chrono>
#include <QTimer>

struct PublishTarget {
    GstElement* video = nullptr; // appsrc, referenced
    GstElement* audio = nullptr;
    ~PublishTarget()
    {
        if (video)
            gst_object_unref(video);
        if (audio)
            gst_object_unref(audio);
    }
};

struct ZegoMediaEngine::Room {
    ZegoUser user;
    MediaToken token;
    QTimer warn;
    QTimer expire;
    std::set<std::string> lost; // streams the engine is reconnecting
};

struct ZegoMediaEngine::Publisher {
    std::string streamId;
    std::string roomId;
    std::string url;
    std::unique_ptr<MediaPipeline> pipe;
    unsigned serial = 0;
    bool connected = false;    // this pipeline reached the server
    bool everConnected = false;
    // The sink takes buffers before the server answered the publish, so a
    // publish counts as taken only once it stayed up for a while.
    std::chrono::steady_clock::time_point connectedAt;
    bool everStable = false;
    int unstableDrops = 0; // drops before it ever stayed up, the server still there
    int attempts = 0;
    QTimer retry;
};

struct ZegoMediaEngine::Player {
    std::string streamId;
    std::string roomId;
    std::string url;
    std::unique_ptr<MediaPipeline> pipe;
    unsigned serial = 0;
    bool playing = false;
    bool everPlayed = false;
    bool audioMuted = false;
    int attempts = 0;
    bool resuming = false; // the source ended: played again until it is back or `resumeUntil`
    std::chrono::steady_clock::time_point resumeUntil;
    QTimer retry;
};

struct ZegoMediaEngine::FrameSlot {
    QImage latest;
    bool posted = false;
};

// Reads the whole decimal room id a stream id starts with ("1001_52_1": "1001").
std::string StreamRoomPrefix(const std::string& streamId);
// The user part of "room_user_mic", empty when the id has none.
std::string StreamUserPart(const std::string& streamId);
