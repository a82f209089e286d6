// The rule that tells a publish's quiet link from its connection's looks,
// over series of looks made up here: a publish sending at a steady rate or in
// bursts, a server acknowledging every window it takes, TCP acknowledging
// each round trip, and from a point on nothing passing at all. No server, no
// socket, no clock.

#include "media/engine/publishlink.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kQuietMs = 3000;
constexpr int kLookMs = 500;
constexpr int kLengthMs = 60000;
constexpr int64_t kSegment = 1448;

struct Link {
    int rate = 0;          // bytes a second
    int burstMs = 0;       // sent in bursts this far apart, 0: steadily
    unsigned window = 0;   // the server's acknowledgement window
    int rttMs = 0;
    bool tcpKnown = true;
    int quietAtMs = -1;    // from then on no packet passes
    int resetAtMs = -1;    // the server's count starts again at 0 then
    bool rollover = false; // ... which the sink reads as a rollover
    int ackStallAtMs = -1; // the server acknowledges nothing from then ...
    int ackStallMs = 0;    // ... for this long, though it reads on (-1: ever after)

    // When the sink last wrote data, at or before `t`.
    double LastSend(double t) const { return burstMs > 0 ? std::floor(t / burstMs) * burstMs : t; }
    uint64_t Sent(double t) const { return t < 0 ? 0 : uint64_t(LastSend(t) / 1000.0 * rate); }
    // Before the link went quiet, whatever was sent half a round trip earlier arrived.
    double Passed(double t) const { return quietAtMs < 0 ? t : std::min(t, double(quietAtMs)); }

    PublishLook At(int t) const
    {
        PublishLook look;
        look.atMs = 100000 + t; // any steady clock
        look.window = window;
        look.sent = Sent(t);
        // The server acknowledges each whole window it took; its answer takes half a round trip.
        const uint64_t taken = Sent(Passed(t - rttMs / 2.0) - rttMs / 2.0);
        uint64_t acked = window > 0 ? taken / window * window : 0;
        if (resetAtMs >= 0 && t >= resetAtMs) {
            const uint64_t atReset = Sent(resetAtMs - rttMs) / std::max(1u, window) * window;
            acked = rollover ? acked + 0x10000000u : acked - atReset;
        }
        if (ackStallAtMs >= 0 && t >= ackStallAtMs && (ackStallMs < 0 || t < ackStallAtMs + ackStallMs))
            acked = At(ackStallAtMs - 1).acked;
        look.acked = acked;
        look.tcpKnown = tcpKnown;
        if (tcpKnown) {
            // TCP acknowledges what arrived, a round trip after it was sent.
            const double lastAcked = Passed(t - rttMs / 2.0) - rttMs / 2.0;
            const int64_t inFlight = int64_t(look.sent) - int64_t(Sent(lastAcked));
            look.tcpUnacked = uint32_t((inFlight + kSegment - 1) / kSegment);
            const double ackCame = std::max(0.0, LastSend(lastAcked) + rttMs);
            look.tcpSinceAckMs = uint32_t(std::max(0.0, t - std::min(double(t), ackCame)));
        }
        return look;
    }
};

} // namespace

Q_DECLARE_METATYPE(Link)
Q_DECLARE_METATYPE(std::vector<TcpConnectionSeen>)
Q_DECLARE_METATYPE(std::vector<uint16_t>)

class TestPublishLink : public QObject {
    Q_OBJECT
private slots:
    void series_data();
    void series();
    void windowsTooLargeOrMissing();
    void ownConnection_data();
    void ownConnection();
};

void TestPublishLink::series_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<bool>("quiet");
    const auto link = [](int rate, int burstMs, unsigned window, int rttMs) {
        Link l;
        l.rate = rate;
        l.burstMs = burstMs;
        l.window = window;
        l.rttMs = rttMs;
        return l;
    };
    const auto quietAt = [](Link l, int ms) {
        l.quietAtMs = ms;
        return l;
    };
    const auto withoutTcp = [](Link l) {
        l.tcpKnown = false;
        return l;
    };
    const auto resetAt = [](Link l, int ms, bool rollover) {
        l.resetAtMs = ms;
        l.rollover = rollover;
        return l;
    };
    const auto ackStall = [](Link l, int atMs, int ms) {
        l.ackStallAtMs = atMs;
        l.ackStallMs = ms;
        return l;
    };
    const Link healthy = link(125000, 0, 16384, 2);
    const Link farLink = link(125000, 0, 16384, 500);
    // Black pictures and silence: a few kB a second, written a frame at a time.
    const Link little = link(4000, 200, 16384, 500);
    const Link bursts = link(125000, 5000, 16384, 2);
    const Link nginxDefault = link(125000, 0, 5000000, 2);
    const Link noWindow = link(125000, 0, 0, 2);

    QTest::newRow("healthy") << healthy << false;
    QTest::newRow("500 ms round trip") << farLink << false;
    QTest::newRow("camera off, microphone muted") << little << false;
    QTest::newRow("sending in bursts 5 s apart") << bursts << false;
    QTest::newRow("5 MB window") << nginxDefault << false;
    QTest::newRow("no window") << noWindow << false;
    QTest::newRow("count reset, read as a rollover") << withoutTcp(resetAt(healthy, 20000, true)) << false;
    QTest::newRow("count reset to 0") << withoutTcp(resetAt(healthy, 20000, false)) << false;
    // Where TCP can be read it decides: a server that stops acknowledging
    // while its TCP takes every byte is slow, not away.
    QTest::newRow("acknowledgements stall 5 s, TCP live") << ackStall(healthy, 20000, 5000) << false;
    QTest::newRow("window named, never acknowledged, TCP live") << ackStall(healthy, 0, -1) << false;

    QTest::newRow("quiet") << quietAt(healthy, 20000) << true;
    QTest::newRow("quiet, acknowledgements alone") << withoutTcp(quietAt(healthy, 20000)) << true;
    QTest::newRow("quiet, TCP alone") << quietAt(noWindow, 20000) << true;
    QTest::newRow("quiet, 500 ms round trip") << quietAt(farLink, 20000) << true;
    QTest::newRow("quiet, camera off, microphone muted") << quietAt(little, 20000) << true;
    QTest::newRow("quiet, 5 MB window") << quietAt(nginxDefault, 20000) << true;
    QTest::newRow("quiet after a count reset read as a rollover")
        << withoutTcp(quietAt(resetAt(healthy, 10000, true), 20000)) << true;
    QTest::newRow("quiet after a count reset to 0")
        << withoutTcp(quietAt(resetAt(healthy, 10000, false), 20000)) << true;
    QTest::newRow("quiet, acknowledgements stalled before, TCP alone")
        << quietAt(ackStall(healthy, 15000, -1), 20000) << true;
}

// A link that delivers is never quiet; one that went quiet is, a quiet time
// after it did and within a look and a round trip more.
void TestPublishLink::series()
{
    QFETCH(Link, link);
    QFETCH(bool, quiet);
    PublishLinkRule rule(kQuietMs);
    int quietAt = -1;
    for (int t = 0; t <= kLengthMs && quietAt < 0; t += kLookMs)
        if (rule.Add(link.At(t)))
            quietAt = t;
    if (!quiet) {
        QCOMPARE(quietAt, -1);
        return;
    }
    QVERIFY2(quietAt >= 0, "never found quiet");
    QVERIFY2(quietAt >= link.quietAtMs + kQuietMs - link.rttMs, qPrintable(QString::number(quietAt)));
    QVERIFY2(quietAt <= link.quietAtMs + kQuietMs + kLookMs + link.rttMs, qPrintable(QString::number(quietAt)));
}

void TestPublishLink::windowsTooLargeOrMissing()
{
    QVERIFY(PublishLinkRule::WindowUsable(16384));
    QVERIFY(!PublishLinkRule::WindowUsable(0));
    QVERIFY(!PublishLinkRule::WindowUsable(5000000));
}

namespace {

TcpConnectionSeen Seen(uint16_t localPort, uint64_t acked, uint64_t received)
{
    TcpConnectionSeen one;
    one.id.peerHost = "127.0.0.1";
    one.id.peerPort = 1935;
    one.id.localPort = localPort;
    one.state.bytesAcked = acked;
    one.state.bytesReceived = received;
    return one;
}

} // namespace

void TestPublishLink::ownConnection_data()
{
    QTest::addColumn<std::vector<TcpConnectionSeen>>("seen");
    QTest::addColumn<std::vector<uint16_t>>("before");
    QTest::addColumn<quint64>("sent");
    QTest::addColumn<int>("chosen"); // its local port, 0: none
    const TcpConnectionSeen publish = Seen(40001, 200000, 3600);
    const TcpConnectionSeen play = Seen(40002, 3500, 900000);
    const TcpConnectionSeen waitingPlay = Seen(40003, 3500, 3700); // its stream not there yet
    QTest::newRow("alone") << std::vector<TcpConnectionSeen>{publish} << std::vector<uint16_t>{} << quint64(197000)
                           << 40001;
    QTest::newRow("beside plays") << std::vector<TcpConnectionSeen>{play, publish, waitingPlay}
                                  << std::vector<uint16_t>{} << quint64(197000) << 40001;
    // A look between a write and its count: the publish acknowledged past
    // it, a play well below it.
    QTest::newRow("lagging count") << std::vector<TcpConnectionSeen>{play, publish, waitingPlay}
                                   << std::vector<uint16_t>{} << quint64(150000) << 0;
    QTest::newRow("lagging count, a play that sent much")
        << std::vector<TcpConnectionSeen>{Seen(40002, 60000, 9000000), publish} << std::vector<uint16_t>{}
        << quint64(150000) << 0;
    // The old publish's connection, held, that sent as much as the new one.
    QTest::newRow("the old one held") << std::vector<TcpConnectionSeen>{Seen(40000, 190000, 3600), publish}
                                      << std::vector<uint16_t>{40000} << quint64(197000) << 40001;
    QTest::newRow("two alike") << std::vector<TcpConnectionSeen>{Seen(40000, 190000, 3600), publish}
                               << std::vector<uint16_t>{} << quint64(197000) << 0;
    QTest::newRow("too early to tell") << std::vector<TcpConnectionSeen>{Seen(40001, 4000, 3600), waitingPlay}
                                       << std::vector<uint16_t>{} << quint64(4000) << 0;
    QTest::newRow("none") << std::vector<TcpConnectionSeen>{} << std::vector<uint16_t>{} << quint64(197000) << 0;
}

// The publish's own connection is named only when nothing else can be it,
// else none: never another connection.
void TestPublishLink::ownConnection()
{
    QFETCH(std::vector<TcpConnectionSeen>, seen);
    QFETCH(std::vector<uint16_t>, before);
    QFETCH(quint64, sent);
    QFETCH(int, chosen);
    TcpConnectionId id;
    const bool named = PublishConnection::Choose(seen, before, sent, &id);
    QCOMPARE(named ? int(id.localPort) : 0, chosen);
}

QTEST_APPLESS_MAIN(TestPublishLink)
#include "tst_publishlink.moc"
