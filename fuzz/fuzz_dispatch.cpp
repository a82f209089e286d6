// libFuzzer target: arbitrary message ids and payloads fed to the dispatcher of
// a room connection, several frames per input, as its receive thread would.
// Each payload sits in a buffer of exactly its size, so any read past it is a
// sanitizer report. Posted events and queued calls are run after every input.

#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "fuzz/fuzzinput.h"

#include <QCoreApplication>
#include <QObject>

#include <cstring>
#include <memory>

namespace {
// Swallows the connection's events, as a window without a handler would.
class Sink : public QObject {
protected:
    void customEvent(QEvent*) override {}
};

Sink* g_sink = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Formatting stays on the path; nothing is written anywhere.
    CLogger::GetInstance()->SetLevel(0);
    g_sink = new Sink;
    TDataWork::GetInstance()->SetMainReceiver(g_sink);
    tagMemberInfo self(1000);
    TDataWork::GetInstance()->SetSelf(self);
    // Avatars the frames name are queued, never fetched: a download running on
    // the worker thread while the fuzzer checks for leaks would be reported,
    // and nothing may leave the machine. The base names a closed loopback port.
    TDataWork::SetAvatarBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    TDataWork::GetInstance()->StopWorkers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fresh connection per input keeps inputs independent; its room and user
    // are the ones the seeds use.
    WorkHandler conn(g_sink, 1);
    conn.JoinRoom(7, 100);
    for (const fuzzinput::Frame& frame : fuzzinput::Split(data, size)) {
        tagMsgDataInfo info;
        info.mainid = frame.mainid;
        info.socket = 3;
        info.datalen = int(frame.payload.size());
        std::unique_ptr<char[]> bytes(frame.payload.empty() ? nullptr : new char[frame.payload.size()]);
        if (bytes)
            std::memcpy(bytes.get(), frame.payload.data(), frame.payload.size());
        conn.OnResponse_DataNotify(info, bytes.get());
    }
    QCoreApplication::sendPostedEvents();
    // Read back what a window would read.
    MemberInfoList members;
    conn.GetMemberList(members);
    std::vector<RedPacketRobber> robbers;
    conn.GetRedPacketRobbers(9001, &robbers);
    return 0;
}
