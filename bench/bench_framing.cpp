// Frame reassembly and dispatch throughput on a realistic room stream (chat
// lines, gifts, member-list parts), read in 4096-byte chunks as the receive
// thread reads them, against a plain memcpy of the same bytes.

#include "connection/socketclient.h"
#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "tools/testchatserver/responses.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testresp::Payload;

void Append(std::string& stream, int mainid, const Payload& payload, uint32_t& seq)
{
    const Payload frame = testresp::Frame(mainid, payload, ++seq);
    stream.append(reinterpret_cast<const char*>(frame.data()), frame.size());
}

// About 1 MB: per 20 frames 14 chat lines, 5 gifts and one member-list part of 20 members.
const std::string& RoomStream()
{
    static const std::string stream = [] {
        std::string s;
        uint32_t seq = 0;
        std::vector<testresp::WireUser> users(20);
        for (size_t i = 0; i < users.size(); ++i) {
            users[i].userid = uint32_t(1000 + i);
            users[i].nickname = "member" + std::to_string(i);
            users[i].nk = "123456";
            users[i].nb = "42";
            users[i].header = "/avatar/" + std::to_string(1000 + i) + ".png";
        }
        for (int round = 0; s.size() < (1u << 20); ++round) {
            for (int i = 0; i < 14; ++i) {
                testresp::ChatLine chat;
                chat.vcbid = 77;
                chat.srcid = uint32_t(1000 + i);
                chat.srcNickname = "member";
                chat.content = "<font color=\"#333\">hello everyone, line " + std::to_string(round * 14 + i) + "</font>";
                chat.textlen = unsigned(chat.content.size());
                Append(s, 9, testresp::ChatMsg(chat), seq);
            }
            for (int i = 0; i < 5; ++i) {
                testresp::Gift gift;
                gift.vcbid = 77;
                gift.srcid = 1001;
                gift.toid = 1002;
                gift.giftid = uint32_t(10 + i);
                gift.count = 1;
                gift.srcAlias = "giver";
                gift.toAlias = "receiver";
                Append(s, 12, testresp::TradeGift(gift), seq);
            }
            Append(s, 7, testresp::MemberList(3, 1, users), seq); // a middle part: no event
        }
        return s;
    }();
    return stream;
}

constexpr size_t kChunk = SocketClient::kRecvChunk;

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
BENCHMARK(BM_Memcpy);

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
BENCHMARK(BM_Reassembly);

// Reassembly plus the connection's dispatcher and decoders, with no receiver
// (records are stored, nothing is posted).
void BM_ReassemblyDispatch(benchmark::State& state)
{
    const std::string& stream = RoomStream();
    WorkHandler conn(nullptr, 1);
    SocketClient client;
    client.SetMessageCallback(
        [&conn](tagMsgDataInfo info, const char* payload) { conn.OnResponse_DataNotify(info, payload); });
    for (auto _ : state) {
        for (size_t off = 0; off < stream.size(); off += kChunk)
            client.Parse(stream.data() + off, int(std::min(kChunk, stream.size() - off)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_ReassemblyDispatch);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CLogger::GetInstance()->SetLevel(LogLevel::Warn); // a running client logs to a file, not to the console
    TDataWork::GetInstance();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
