/*
 * Sets up room benchmarks against a chat server on loopback, either through the main window or
 * with one room window on its own connection, and streams frames at a steady rate while the GUI
 * thread is watched. Start must succeed before a bench is used; the destructors undo it in an
 * order that keeps the connection from reaching a deleted window. Frames go out on a second
 * thread, so the GUI thread stays free to handle what arrives.
 */
#include "bench/roombench.h"

#include "bench/benchutil.h"
#include "connection/workhandler.h"
#include "core/tdatawork.h"
#include "room/twndroom.h"
#include "shell/shellbox.h"

#include <QImage>
#include <QTableView>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace bench {

RoomBench::~RoomBench()
{
    if (!started)
        return;
    ShellBox::SetHook(nullptr);
    chat.Stop();
}

bool RoomBench::Start(int selfId, std::initializer_list<int> rooms)
{
    if (!PrepareHome(home))
        return false;
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->ModifySelf([selfId](tagMemberInfo& self) {
        self.userid = selfId;
        self.nickname = "me";
    });
    if (!chat.Start()) {
        std::fprintf(stderr, "cannot start the chat server\n");
        return false;
    }
    // Set once the server runs, since from here on the destructor has something to undo.
    started = true;
    for (int roomid : rooms) {
        RoomInfo room;
        room.roomid = roomid;
        room.port = chat.Port();
        room.address = "127.0.0.1";
        dfg->SetRoomInfo(room);
    }
    dfg->SetChatHost("127.0.0.1", chat.Port());
    // Entering another room asks first; the benchmark says yes.
    ShellBox::SetHook([](ShellBox::Kind, const QString&, const QString&) { return QMessageBox::Yes; });
    return true;
}

testchat::Frame Reply(int msgid, const testresp::Payload& payload)
{
    testchat::Frame frame;
    frame.msgid = msgid;
    frame.payload.assign(payload.begin(), payload.end());
    return frame;
}

testresp::WireUser CrowdMember(int i, int selfId)
{
    testresp::WireUser user;
    user.userid = uint32_t(i == 0 ? selfId : 100000 + i);
    user.nickname = "member" + std::to_string(i);
    user.alias = "m" + std::to_string(i);
    user.nk = "1000";
    user.nb = "10";
    // Of every ten members one gets role 3, two get role 4 and seven get role 5.
    user.role = i % 10 == 0 ? 3 : (i % 10 < 3 ? 4 : 5);
    user.level = unsigned(i % 30);
    user.gender = i % 2;
    user.logintype = i % 4 == 0 ? 1 : 0;
    user.rechargeStar = uint32_t(i % 7);
    // Members 1, 98, 195 and so on get 2, the others 11.
    user.admin = i % 97 == 1 ? 2 : 11;
    user.mic = i % 211 == 3 ? 1 : 0;
    user.header = "/res/avatar/u" + std::to_string(i % 300) + ".png";
    return user;
}

void PaintList(QTableView* table)
{
    QImage canvas(table->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    table->viewport()->render(&canvas);
}

RoomWindowBench::~RoomWindowBench()
{
    // The window leaves the room while its connection still exists; then the receiver is cleared,
    // so nothing is delivered to the window once it is deleted.
    if (window)
        window->ExitRoom();
    if (connection)
        connection->SetReceiver(nullptr);
    delete window;
    delete connection;
    chat.Stop();
}

bool RoomWindowBench::Start(int roomid, int selfId)
{
    tagMemberInfo self(selfId);
    self.nickname = "me";
    TDataWork::GetInstance()->SetSelf(self);
    if (!chat.Start()) {
        std::fprintf(stderr, "cannot start the chat server\n");
        return false;
    }
    // The window comes first because the connection takes it as its receiver.
    window = new TWndRoom;
    connection = new WorkHandler(window, 1);
    connection->Start("127.0.0.1", chat.Port(), roomid);
    chat.WaitForOpen(1, 5000);
    window->resize(1400, 900);
    window->show();
    window->EnterRoom(roomid, connection);
    if (!WaitFor([this] { return window->PagesLoaded(); }, 30000)) {
        std::fprintf(stderr, "chat pages did not load\n");
        return false;
    }
    // The condition never holds, so this runs the event loop for the full second.
    WaitFor([] { return false; }, 1000); // the opening lines
    return true;
}

double StreamFrames(testchat::TestChatServer& chat, const std::vector<testchat::Frame>& frames, int rate,
                    std::vector<int64_t>* sentAt)
{
    // Sized before the thread starts, so the sender only fills existing slots; the caller reads
    // them after the join.
    sentAt->assign(frames.size(), 0);
    std::atomic<bool> finished{false};
    GuiStallWatch stalls;
    std::thread sender([&] {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        for (size_t i = 0; i < frames.size(); ++i) {
            // Each deadline counts from the common start, so one late frame does not delay the
            // rest: at 200 a second, frame 50 is due at 250 ms.
            std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / rate));
            (*sentAt)[i] = NowMicros();
            chat.SendFrame(frames[i].msgid, frames[i].payload);
        }
        finished = true;
    });
    const int seconds = int(frames.size()) / std::max(1, rate);
    WaitFor([&] { return finished.load(); }, (seconds + 60) * 1000);
    // The thread uses locals of this function by reference and must end before they go.
    sender.join();
    WaitFor([] { return false; }, 2000); // lines still under way
    return stalls.LongestStallMs();
}

} // namespace bench
