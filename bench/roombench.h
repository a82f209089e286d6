#pragma once
// What the benchmarks that enter rooms through the main window share: the
// installation folder and app context, the own user, the test chat server on
// loopback as the chat host and the address of every room, and the question
// before leaving a room answered yes. GUI thread only; after the application
// object.

#include "tools/testchatserver/responses.h"
#include "tools/testchatserver/testchatserver.h"

#include <QTemporaryDir>

#include <cstdint>
#include <initializer_list>
#include <vector>

class QTableView;
class TWndRoom;
class WorkHandler;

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

// Member `i` of a crowded room, as real rooms list them: the own user first,
// then a mix of roles, levels, genders, recharge stars, phones and managers,
// a few on a microphone, avatars shared by a few hundred addresses.
testresp::WireUser CrowdMember(int i, int selfId);

// Paints the list's visible rows now, into an image: the same paint event as
// on screen, whether or not the window system exposes the window.
void PaintList(QTableView* table);

// A room window on its own connection to a test chat server, entered and
// shown with its chat pages loaded; left and deleted again at the end, before
// the application object goes.
class RoomWindowBench {
public:
    RoomWindowBench() = default;
    ~RoomWindowBench();
    RoomWindowBench(const RoomWindowBench&) = delete;
    RoomWindowBench& operator=(const RoomWindowBench&) = delete;

    // After the app context is loaded; false (with a message) when the server
    // does not start or the pages do not load.
    bool Start(int roomid, int selfId);
    TWndRoom* Window() { return window; }
    testchat::TestChatServer& Chat() { return chat; }

private:
    testchat::TestChatServer chat;
    WorkHandler* connection = nullptr;
    TWndRoom* window = nullptr;
};

// Sends the frames at `rate` a second from another thread, stamping each
// (NowMicros) into `sentAt` as it goes out, and waits in the event loop until
// all went and 2 s more for the lines under way. Returns the longest time the
// GUI thread did not answer meanwhile.
double StreamFrames(testchat::TestChatServer& chat, const std::vector<testchat::Frame>& frames, int rate,
                    std::vector<int64_t>* sentAt);

} // namespace bench
