// The receive thread's work on a realistic room stream, read in 4096-byte
// chunks as the socket's receive thread reads them: frame reassembly alone,
// and reassembly with the connection's dispatcher and decoders, records
// stored and events posted to a receiver on the GUI thread, as in a room.
// The GUI thread's share (taking the records) runs between batches, outside
// the timing. Every figure is wall time on one thread, so the bytes per
// second of the three rows compare; at the end the speed of both is printed
// as a share of a plain memcpy's of the same bytes.
//
// The stream (about 1 MB): a member list of 200 members in two parts as at
// room entry, then rounds of 14 chat lines, 4 gifts, a member entering, one
// leaving and a microphone change.
//
//   bench_framing [--benchmark_repetitions=N ...]

#include "connection/socketclient.h"
#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"
#include "tools/testchatserver/responses.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using testresp::Payload;

constexpr int kRoom = 77;

void Append(std::string& stream, int mainid, const Payload& payload, uint32_t& seq)
{
    const Payload frame = testresp::Frame(mainid, payload, ++seq);
    stream.append(reinterpret_cast<const char*>(frame.data()), frame.size());
}

testresp::WireUser Member(int id)
{
    testresp::WireUser user;
    user.userid = uint32_t(id);
    user.nickname = "member" + std::to_string(id);
    user.nk = "123456";
    user.nb = "42";
    user.header = "/avatar/" + std::to_string(id) + ".png";
    return user;
}

const std::string& RoomStream()
{
    static const std::string stream = [] {
        std::string s;
        uint32_t seq = 0;
        std::vector<testresp::WireUser> first, second;
        for (int i = 0; i < 100; ++i) {
            first.push_back(Member(1000 + i));
            second.push_back(Member(1100 + i));
        }
        Append(s, 7, testresp::MemberList(2, 0, first), seq);
        Append(s, 7, testresp::MemberList(2, 1, second), seq);
        for (int round = 0; s.size() < (1u << 20); ++round) {
            for (int i = 0; i < 14; ++i) {
                testresp::ChatLine chat;
                chat.vcbid = kRoom;
                chat.srcid = uint32_t(1000 + i);
                chat.srcNickname = "member";
                chat.content = "<font color=\"#333\">hello everyone, line " + std::to_string(round * 14 + i) + "</font>";
                chat.textlen = unsigned(chat.content.size());
                Append(s, 9, testresp::ChatMsg(chat), seq);
            }
            for (int i = 0; i < 4; ++i) {
                testresp::Gift gift;
                gift.vcbid = kRoom;
                gift.srcid = 1001;
                gift.toid = 1002;
                gift.giftid = uint32_t(10 + i);
                gift.count = 1;
                gift.srcAlias = "giver";
                gift.toAlias = "receiver";
                Append(s, 12, testresp::TradeGift(gift), seq);
            }
            const int visitor = 5000 + round;
            Append(s, 6, testresp::UserRecord(Member(visitor)), seq);
            Append(s, 18, testresp::KickOrExit(kRoom, uint32_t(visitor), uint32_t(visitor), 0), seq);
            Append(s, 15, testresp::MicStatus(uint32_t(1000 + round % 100), 0, 1, 1), seq);
        }
        return s;
    }();
    return stream;
}

constexpr size_t kChunk = SocketClient::kRecvChunk;
// Chunks read between two turns of the GUI thread: few enough that the
// response store (128 slots) never overflows.
constexpr size_t kChunksPerTurn = 4;

// The room window's part of an event: the record is taken from the store.
class Receiver : public QObject {
public:
    WorkHandler* conn = nullptr;
    int64_t events = 0;
    int64_t taken = 0;

protected:
    void customEvent(QEvent* event) override
    {
        mainEvent* ev = AsMainEvent(event); // a batch comes back here record by record
        if (!ev)
            return;
        ++events;
        MsgData record;
        if (conn && conn->TakeResponse(ev->slot, record, ev->seq))
            ++taken;
    }
};

void BM_Memcpy(benchmark::State& state)
{
    const std::string& stream = RoomStream();
    std::vector<char> dst(stream.size());
    for (auto _ : state) {
        for (size_t off = 0; off < stream.size(); off += kChunk) {
            const size_t n = std::min(kChunk, stream.size() - off);
            std::memcpy(dst.data() + off, stream.data() + off, n);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_Memcpy)->UseRealTime();

void BM_Reassembly(benchmark::State& state)
{
    const std::string& stream = RoomStream();
    SocketClient client;
    int64_t frames = 0;
    client.SetMessageCallback([&frames](tagMsgDataInfo info, const char* payload) {
        benchmark::DoNotOptimize(payload);
        frames += info.datalen >= 0;
    });
    for (auto _ : state) {
        for (size_t off = 0; off < stream.size(); off += kChunk)
            client.Parse(stream.data() + off, int(std::min(kChunk, stream.size() - off)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Reassembly)->UseRealTime();

void BM_ReassemblyDispatch(benchmark::State& state)
{
    const std::string& stream = RoomStream();
    Receiver receiver;
    WorkHandler conn(&receiver, 1);
    receiver.conn = &conn;
    SocketClient client;
    client.SetMessageCallback(
        [&conn](tagMsgDataInfo info, const char* payload) { conn.OnResponse_DataNotify(info, payload); });
    client.SetBurstCallback([&conn](bool begins) { conn.OnResponse_Burst(begins); });
    for (auto _ : state) {
        size_t chunks = 0;
        for (size_t off = 0; off < stream.size(); off += kChunk) {
            client.Parse(stream.data() + off, int(std::min(kChunk, stream.size() - off)));
            if (++chunks % kChunksPerTurn == 0) {
                state.PauseTiming();
                QCoreApplication::sendPostedEvents();
                state.ResumeTiming();
            }
        }
        state.PauseTiming();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.counters["events/s"] = benchmark::Counter(double(receiver.events), benchmark::Counter::kIsRate);
    state.counters["taken"] = benchmark::Counter(receiver.events ? double(receiver.taken) / double(receiver.events) : 0);
}
BENCHMARK(BM_ReassemblyDispatch)->UseRealTime()->MinTime(2.0);

// The console table, then each figure as a ratio to memcpy.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                perIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double base = perIteration["BM_Memcpy"];
        if (base <= 0)
            return;
        std::printf("speed as a share of memcpy's on the same bytes (higher is better; goals 0.5 and 0.02):\n");
        for (const char* name : {"BM_Reassembly", "BM_ReassemblyDispatch"})
            std::printf("  %-22s %8.4f\n", name, perIteration[name] > 0 ? base / perIteration[name] : 0.0);
    }

private:
    std::map<std::string, double> perIteration;
};

} // namespace

int main(int argc, char** argv)
{
    // The GUI thread's share (avatar requests) writes debug lines; not part of the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QCoreApplication app(argc, argv);
    // A log file open with information lines written (OSTRA_LOG_LEVEL may
    // ask for another level), the per-message debug category off.
    QLoggingCategory::setFilterRules(QStringLiteral("ostra.*.debug=false"));
    QTemporaryDir logs;
    if (!logs.isValid() || CLogger::GetInstance()->Init(qPrintable(logs.path()), "bench", 2) != 0) {
        std::fprintf(stderr, "cannot open the log file\n");
        return 1;
    }
    CLogger::GetInstance()->SetLevel(CLogger::LevelFromEnvironment(LogLevel::Info));
    TDataWork::GetInstance();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    CLogger::GetInstance()->Stop(false);
    return 0;
}
