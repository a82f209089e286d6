#pragma once
// What the benchmarks that enter rooms through the main window share: the
// installation folder and app context, the own user, the test chat server on
// loopback as the chat host and the address of every room, and the question
// before leaving a room answered yes. GUI thread only; after the application
// object.

#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"

#include <QTemporaryDir>

#include <initializer_list>

namespace bench {

class RoomBench {
public:
    RoomBench() = default;
    ~RoomBench();
    RoomBench(const RoomBench&) = delete;
    RoomBench& operator=(const RoomBench&) = delete;

    // False (with a message) when the folder or the server cannot be set up.
    bool Start(int selfId, std::initializer_list<int> rooms);
    testchat::TestChatServer& Chat() { return chat; }

private:
    QTemporaryDir home;
    testchat::TestChatServer chat;
    bool started = false;
};

// One reply frame of the chat server.
testchat::Frame Reply(int msgid, const testresp::Payload& payload);

} // namespace bench
