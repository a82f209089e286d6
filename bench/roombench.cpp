#include "bench/roombench.h"

#include "bench/benchutil.h"
#include "core/tdatawork.h"
#include "shell/shellbox.h"

#include <cstdio>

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

} // namespace bench
