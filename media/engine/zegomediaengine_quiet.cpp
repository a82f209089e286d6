// Streams on a link gone quiet: no packet passes and no connection is closed,
// so nothing fails by itself, and TCP sends again only ever later. What each
// running stream's own connection shows is looked at: a play that hears
// nothing, a publish whose server acknowledges nothing it owes. Such a stream
// is taken up again on a fresh connection: through the path of a server that
// went away when its server does not answer either (zegomediaengine_rooms.cpp),
// else as a stream whose source ended (a play) or that dropped (a publish).

#include "media/engine/zegomediaengine_p.h"

namespace {

// What a publish's RTMP connection shows: the bytes it sent, those the
// server acknowledged, and the window the server acknowledges by (0: none).
// The sink takes the window the server asks for and asks the same of it.
struct PublishAcks {
    uint64_t sent = 0, acked = 0;
    unsigned window = 0;

    // The server owes an acknowledgement: a whole window past the one due.
    bool Owed() const { return window > 0 && sent > acked && sent - acked >= 2 * uint64_t(window); }
};

PublishAcks ReadPublishAcks(MediaPipeline& pipe)
{
    PublishAcks acks;
    GstElement* sink = pipe.Element("sink");
    GstStructure* stats = nullptr;
    if (sink)
        g_object_get(sink, "stats", &stats, nullptr);
    if (!stats)
        return acks;
    guint64 sent = 0, acked = 0;
    guint window = 0;
    if (gst_structure_get_uint64(stats, "out-bytes-total", &sent)
        && gst_structure_get_uint64(stats, "out-bytes-acked", &acked)
        && gst_structure_get_uint(stats, "out-window-ack-size", &window))
        acks = {sent, acked, window};
    gst_structure_free(stats);
    return acks;
}

} // namespace

// A play hears its stream's audio and video all the time: nothing for
// kQuietMs is silence. A publish's data drains into the socket for a long
// while after the link went quiet, so its server's acknowledgements tell: an
// acknowledgement owed for kQuietMs is silence (a publish that sends little
// owes one only later; one on a slow link gets it a round trip late).
// Streams yet to connect or to show their first picture are left to their
// own limits.
void ZegoMediaEngine::CheckQuiet(Stream& stream)
{
    const auto now = std::chrono::steady_clock::now();
    if (!stream.pipe || !stream.up) {
        stream.heardAt = now;
        return;
    }
    uint64_t heard;
    bool owed = true;
    if (stream.publish) {
        const PublishAcks acks = ReadPublishAcks(*stream.pipe);
        heard = acks.acked;
        owed = acks.Owed();
    } else {
        heard = stream.counters->videoFrames + stream.counters->audioFrames;
    }
    if (heard != stream.heard || !owed) {
        stream.heard = heard;
        stream.heardAt = now;
        return;
    }
    if (now - stream.heardAt >= std::chrono::milliseconds(kQuietMs))
        OnStreamQuiet(stream);
}

void ZegoMediaEngine::OnStreamQuiet(Stream& stream)
{
    if (stream.publish) {
        // It ran for kQuietMs at least: a working publish that dropped.
        auto& pub = static_cast<Publisher&>(stream);
        pub.everStable = true;
        pub.attempts = 0;
    }
    StopStreamPipeline(stream);
    if (!StreamMayRun(stream)) { // its server is already found away
        HoldStream(stream);
        return;
    }
    ProbeStreamServer(
        stream, [this](Stream& s, bool reachable) { OnQuietLook(s, reachable); }, kQuietLookMs);
}

void ZegoMediaEngine::OnQuietLook(Stream& stream, bool reachable)
{
    if (!reachable) {
        HoldStream(stream);
        ServerWentQuiet(stream);
        return;
    }
    // Only this stream's connection went quiet: for a play, its publisher's
    // link, say, which the publisher takes up again.
    if (stream.publish)
        RetryStream(stream, true);
    else
        OnPlayerEnded(static_cast<Player&>(stream), true);
}
