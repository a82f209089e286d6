// Streams on a link gone quiet: no packet passes and no connection is closed,
// so nothing fails by itself, and TCP sends again only ever later. What each
// stream's own connection shows is looked at: a play that hears nothing, a
// publish whose sent data nobody acknowledges (its server, or its own
// connection's TCP). Such a stream is taken up again on a fresh connection:
// through the path of a server that went away when its server does not
// answer either (ServerAway, zegomediaengine_rooms.cpp), else as a stream
// whose source ended (a play) or that dropped (a publish). The design and
// its times: see kQuietMs.

#include "media/engine/zegomediaengine_p.h"

#include <QUrl>

namespace {

struct ServerAddress {
    std::string host;
    uint16_t port = 0;
};

ServerAddress AddressOf(const std::string& url)
{
    const QUrl address(QString::fromStdString(url));
    return {address.host().toStdString(), uint16_t(address.port(1935))};
}

// What a publish's RTMP connection shows: the bytes it sent, those the
// server acknowledged, and the window the server acknowledges by (0: none),
// the sink taking the window the server asks for and asking the same of it;
// and what the system's TCP knows of the same connection, once it is known
// which one that is (see PublishConnection).
PublishLook LookAtPublish(MediaPipeline& pipe, const std::string& url, const std::vector<uint16_t>& before,
                          SentDataWatch& watch)
{
    PublishLook look;
    look.atMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch()).count();
    GstElement* sink = pipe.Element("sink");
    GstStructure* stats = nullptr;
    if (sink)
        g_object_get(sink, "stats", &stats, nullptr);
    if (!stats)
        return look;
    guint64 sent = 0, acked = 0;
    guint window = 0;
    if (gst_structure_get_uint64(stats, "out-bytes-total", &sent)
        && gst_structure_get_uint64(stats, "out-bytes-acked", &acked)
        && gst_structure_get_uint(stats, "out-window-ack-size", &window)) {
        look.sent = sent;
        look.acked = acked;
        look.window = window;
    }
    gst_structure_free(stats);
    if (!watch.Following() && look.sent >= PublishConnection::kKnownBytes) {
        const ServerAddress server = AddressOf(url);
        TcpConnectionId id;
        if (PublishConnection::Choose(SentDataWatch::ConnectionsTo(server.host, server.port), before, look.sent,
                                      &id))
            watch.Follow(id);
    }
    SentDataState tcp;
    look.tcpKnown = watch.Read(&tcp);
    look.tcpUnacked = tcp.unackedSegments;
    look.tcpSinceAckMs = tcp.sinceAckMs;
    return look;
}

// Said once, and only when a publish has no signal at all: its own
// connection's TCP state cannot be read (on this system, or the connection
// could not be told from the others) and its server acknowledges seldom or
// never. Such a link is found quiet only when TCP gives up on it.
void SayNoSignal(const PublishLook& look, bool connectionKnown)
{
    static std::atomic<bool> said{false};
    if (connectionKnown || PublishLinkRule::WindowUsable(look.window)
        || look.sent < 4 * PublishConnection::kKnownBytes || said.exchange(true))
        return;
    qWarning("media engine: a quiet link of the publish shows only once TCP gives up on it: its connection's "
             "TCP state cannot be read here and the media server acknowledges %s",
             look.window == 0 ? "nothing" : qPrintable(QString("only every %1 bytes").arg(look.window)));
}

// Whether a play's connection brought anything at all: the bytes its source read.
bool PlayConnected(MediaPipeline& pipe)
{
    GstElement* src = pipe.Element("src");
    GstStructure* stats = nullptr;
    if (src)
        g_object_get(src, "stats", &stats, nullptr);
    if (!stats)
        return false;
    guint64 bytes = 0;
    gst_structure_get_uint64(stats, "in-bytes-total", &bytes);
    gst_structure_free(stats);
    return bytes > 0;
}

// Whether a queue that holds what comes before it once full is full: one
// that lets go of its oldest instead (the sound's) never holds its source.
bool QueueFull(GstElement* queue)
{
    if (!queue)
        return false;
    int leaky = 0;
    g_object_get(queue, "leaky", &leaky, nullptr);
    if (leaky != 0)
        return false;
    guint buffers = 0, maxBuffers = 0, bytes = 0, maxBytes = 0;
    guint64 time = 0, maxTime = 0;
    g_object_get(queue, "current-level-buffers", &buffers, "max-size-buffers", &maxBuffers, "current-level-bytes",
                 &bytes, "max-size-bytes", &maxBytes, "current-level-time", &time, "max-size-time", &maxTime,
                 nullptr);
    return (maxBuffers > 0 && buffers >= maxBuffers) || (maxBytes > 0 && bytes >= maxBytes)
           || (maxTime > 0 && time >= maxTime);
}

// A play's source stops passing its stream on when what follows it stops
// taking it (a decoder that blocks): the demuxer waits on a full track
// queue that holds, the only place between them that waits. That is no
// silence of the link. A speaker never holds it: its sound waits in a queue
// of its own that lets go of its oldest.
bool PlayHeldDownstream(MediaPipeline& pipe)
{
    return QueueFull(pipe.Element("vq")) || QueueFull(pipe.Element("aq"));
}

} // namespace

// A play hears its stream's audio and video all the time: nothing passed on
// by its source for kQuietMs is silence, unless what follows the source held
// it, and before its first picture, once connected, nothing for
// kFirstQuietMs, or kSourceLookQuietMs when it looks for a stream it showed
// before (a play still connecting is left to its source's connect
// limit, sized for far links). A publish's data drains into the socket for a
// long while after the link went quiet, so what is acknowledged of it tells:
// the server's acknowledgements, or TCP's of the publish's own connection
// (see PublishLinkRule), owed for kQuietMs. A publish yet to connect is left
// to its own limits.
void ZegoMediaEngine::CheckQuiet(Stream& stream)
{
    const auto now = std::chrono::steady_clock::now();
    if (!stream.pipe || (stream.publish && !stream.up)) {
        stream.heardAt = now;
        if (stream.publish) {
            auto& pub = static_cast<Publisher&>(stream);
            pub.link.Reset(); // a new connection
            pub.sentData.Reset();
        }
        return;
    }
    if (stream.publish) {
        auto& pub = static_cast<Publisher&>(stream);
        const PublishLook look = LookAtPublish(*pub.pipe, pub.url, pub.connectionsBefore, pub.sentData);
        SayNoSignal(look, pub.sentData.Following());
        if (pub.link.Add(look)) {
            HoldPublishConnection(pub);
            OnStreamQuiet(stream);
        }
        return;
    }
    const uint64_t heard = stream.counters->sourcePushes;
    const bool owed = (stream.up || PlayConnected(*stream.pipe)) && !PlayHeldDownstream(*stream.pipe);
    if (heard != stream.heard || !owed || stream.heardSerial != stream.serial) {
        stream.heard = heard;
        stream.heardSerial = stream.serial;
        stream.heardAt = now;
        return;
    }
    const bool looking = static_cast<Player&>(stream).everPlayed;
    const int limitMs = stream.up ? kQuietMs : looking ? kSourceLookQuietMs : kFirstQuietMs;
    if (now - stream.heardAt >= std::chrono::milliseconds(limitMs))
        OnStreamQuiet(stream);
}

void ZegoMediaEngine::OnStreamQuiet(Stream& stream)
{
    stream.quietWaitMs = stream.damping.Quiet(std::chrono::steady_clock::now());
    if (stream.publish) // checked only once the server took it
        WorkingPublishDropped(static_cast<Publisher&>(stream));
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
        RetryStream(stream, true, stream.quietWaitMs);
    else
        SourceEnded(static_cast<Player&>(stream), stream.quietWaitMs);
}

// Its connection closes with nothing sent until the server answered again;
// the registry keeps it, so that neither the end of the publish, nor the
// room's leave, nor a second look at the same silence resets it into the
// silence.
void ZegoMediaEngine::HoldPublishConnection(Publisher& pub)
{
    held_->Hold(pub.server, pub.url, pub.sentData.Descriptor(), pub.sentData.LocalPort());
}

void ZegoMediaEngine::ServerAnswered(const Stream& stream)
{
    held_->Answered(stream.server);
}

bool ZegoMediaEngine::HoldsConnectionForTest(const std::string& key) const
{
    return held_->Holding(key);
}

std::vector<uint16_t> ConnectionsToServer(const std::string& url)
{
    const ServerAddress server = AddressOf(url);
    std::vector<uint16_t> ports;
    for (const TcpConnectionSeen& one : SentDataWatch::ConnectionsTo(server.host, server.port))
        ports.push_back(one.id.localPort);
    return ports;
}
