#pragma once
// The frames a room test's action puts on the wire: the action runs, then a
// keep-alive marker is queued; the frames of the marker's connection that
// arrived before it are the action's.

#include "connection/workhandler.h"
#include "room/twndroom.h"
#include "tools/testchatserver/testchatserver.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace roomtest {

// A new room window entering `roomid` over a connection of its own to the
// recording server; true once that connection's hello arrived. A frame of an
// earlier connection may still be on its way: the frames are cleared before
// and after the hello, so later counts hold only this connection's.
// `beforeStart` may set the connection up first (its reconnect policy).
inline bool EnterRecordedRoom(testchat::TestChatServer& server, int roomid, TWndRoom*& window,
                              std::unique_ptr<WorkHandler>& connection,
                              const std::function<void(WorkHandler&)>& beforeStart = {})
{
    window = new TWndRoom;
    server.ClearFrames();
    connection = std::make_unique<WorkHandler>(window, 1);
    if (beforeStart)
        beforeStart(*connection);
    connection->Start("127.0.0.1", server.Port(), roomid);
    window->resize(1400, 900);
    window->show();
    window->EnterRoom(roomid, connection.get());
    if (!QTest::qWaitFor([&] { return !server.FramesOf(kReqHello).empty(); }, 5000))
        return false;
    server.ClearFrames();
    return true;
}

// Leaves the room and frees window and connection (nothing when no window is open).
inline void LeaveRoom(TWndRoom*& window, std::unique_ptr<WorkHandler>& connection)
{
    if (window)
        window->ExitRoom();
    if (connection)
        connection->SetReceiver(nullptr);
    connection.reset();
    delete window;
    window = nullptr;
}

inline std::vector<testchat::Frame> FramesOf(testchat::TestChatServer& server, WorkHandler& connection, int roomid,
                                             int userid, const std::function<void()>& action)
{
    server.ClearFrames();
    action();
    MsgData marker;
    marker.SetInt("roomid", roomid);
    marker.SetInt("userid", userid);
    connection.AddRequest(kReqKeepAlive, marker);
    std::vector<testchat::Frame> before;
    if (!QTest::qWaitFor([&] { return !server.FramesOf(kReqKeepAlive).empty(); }, 5000))
        return before;
    const int conn = server.FramesOf(kReqKeepAlive).front().conn;
    for (const testchat::Frame& f : server.Frames()) {
        if (f.conn != conn)
            continue;
        if (f.msgid == kReqKeepAlive)
            break;
        before.push_back(f);
    }
    return before;
}

// A little-endian field of a payload.
inline uint32_t FieldAt(const std::string& payload, int offset, int width)
{
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | uint8_t(payload.at(size_t(offset + i)));
    return value;
}

} // namespace roomtest
