#pragma once
// The frames a room test's action puts on the wire: the action runs, then a
// keep-alive marker is queued; the frames of the marker's connection that
// arrived before it are the action's.

#include "connection/workhandler.h"
#include "tools/testchatserver/testchatserver.h"

#include <QtTest>

#include <functional>
#include <vector>

namespace roomtest {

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
