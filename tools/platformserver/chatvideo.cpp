// Live video of the chat side: publish secrets for microphones, the media
// server's publish check and the control calls of played members.

#include "tools/platformserver/chatservice.h"
#include "tools/testchatserver/responses.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <ctime>

namespace platform_chat {

namespace {

// The result is both the key of publishAuth_ and the id CheckPublish is asked about. Room 7, user
// 1001, microphone 2 gives "7_1001_2".
std::string StreamIdOf(int roomid, int userid, int index)
{
    return std::to_string(roomid) + "_" + std::to_string(userid) + "_" + std::to_string(index);
}

// Stream ids come from the media server: "room_user_index" in decimal, nothing else.
bool ParseStreamId(const std::string& id, int* roomid, int* userid, int* index)
{
    int values[3] = {0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        size_t digits = 0;
        long long v = 0;
        // At most ten digits are taken, so v cannot overflow. An eleventh stays unread and fails
        // the '_' test or the end-of-string test below.
        while (at < id.size() && id[at] >= '0' && id[at] <= '9' && digits < 10) {
            v = v * 10 + (id[at] - '0');
            ++at;
            ++digits;
        }
        // 2147483647 passes and 2147483648 is refused, so the cast to int keeps its value. An
        // empty part, as in "7__2", is refused too.
        if (digits == 0 || v > 0x7fffffff)
            return false;
        values[i] = int(v);
        if (i < 2) {
            if (at >= id.size() || id[at] != '_')
                return false;
            ++at;
        }
    }
    if (at != id.size())
        return false;
    *roomid = values[0];
    *userid = values[1];
    *index = values[2];
    return true;
}

} // namespace

// Replaces the stream's earlier pair, so only the newest one passes CheckPublish. The caller must
// hold mutex_, which is not taken here.
ChatService::PublishAuth ChatService::NewPublishAuth(int roomid, int userid, int index)
{
    const QByteArray random = QByteArray::number(QRandomGenerator::global()->generate64(), 16)
                              + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    PublishAuth auth;
    auth.secret = random.toStdString();
    // CheckPublish compares this as text, so a publisher has to pass it back unchanged.
    auth.time = std::to_string(static_cast<long long>(std::time(nullptr)));
    publishAuth_[StreamIdOf(roomid, userid, index)] = auth;
    return auth;
}

void ChatService::SendPublishAuth(int roomid, int userid, int index)
{
    const std::vector<int> conns = ConnsInRoom(roomid, userid);
    if (conns.empty())
        return; // a played member publishes nothing
    // One pair is made for all the member's connections. A new pair for each would overwrite the
    // one before and leave only the last connection able to publish.
    const PublishAuth auth = NewPublishAuth(roomid, userid, index);
    for (int conn : conns)
        Send(conn, 37, testresp::CdnAuth(uint32_t(roomid), uint32_t(userid), unsigned(index), auth.secret, auth.time));
}

bool ChatService::CheckPublish(const std::string& streamId, const std::string& secret, const std::string& time) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int roomid = 0, userid = 0, index = 0;
    // MicOf gives 0 for a member without a microphone, so index 0 is refused first; otherwise
    // "7_1001_0" would match such a member. The holder is looked up on each call, so an old secret
    // stops working once the member no longer holds that index.
    if (publishRefused_ || !ParseStreamId(streamId, &roomid, &userid, &index) || index == 0
        || MicOf(roomid, userid) != index)
        return false;
    // The id is looked up as received. "07_1001_2" parses to the same numbers as "7_1001_2" but
    // finds nothing, because the keys carry no leading zeros.
    auto it = publishAuth_.find(streamId);
    return it != publishAuth_.end() && !secret.empty() && it->second.secret == secret && it->second.time == time;
}

void ChatService::SetPublishRefused(bool refused)
{
    std::lock_guard<std::mutex> lock(mutex_);
    publishRefused_ = refused;
    Note(refused ? "publishes refused" : "publishes taken");
}

bool ChatService::PlayInvite(int roomid, int srcid, int toid, int index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<int> conns = ConnsInRoom(roomid, toid);
    if (conns.empty() || !InRoom(roomid, srcid))
        return false;
    // Only invitations to microphones 1 to 3 are remembered, the latest per invited member in a
    // room. Other indexes are sent on without a record.
    if (index >= 1 && index <= 3)
        invites_[roomid][toid] = {srcid, index};
    for (int conn : conns)
        Send(conn, 19, testresp::RequestLink(uint32_t(roomid), uint32_t(srcid), uint32_t(toid), unsigned(index)));
    Note("played invite " + std::to_string(srcid) + " to " + std::to_string(toid) + " room " + std::to_string(roomid));
    return true;
}

void ChatService::RefuseNextMic(int userid, int code)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // One code is kept per user, so a second call before it is used replaces the first.
    micRefusals_[userid] = code;
}

bool ChatService::PlayMic(int roomid, int userid, int index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!InRoom(roomid, userid))
        return false;
    if (index == 0)
        return FreeMic(roomid, userid, userid);
    const bool known = (index >= 1 && index <= 3) || index == 11 || index == 12;
    // A member who already holds a microphone must leave it with index 0 first; there is no direct
    // move from one to another.
    if (!known || MicOf(roomid, userid) != 0 || HolderOf(roomid, index) != 0)
        return false;
    // Index 2 gives action 1, index 11 gives 2 and index 12 gives 3. The last case can only be 12
    // because `known` has ruled out everything else.
    SetMic(roomid, userid, userid, index, index <= 3 ? 1 : index == 11 ? 2 : 3);
    return true;
}

// Writes the outputs only on success; both pointers must be valid.
bool ChatService::PlayPublishAuth(int roomid, int userid, int index, std::string* secret, std::string* time)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (index == 0 || MicOf(roomid, userid) != index || !ConnsInRoom(roomid, userid).empty())
        return false; // a connected member gets its own secrets (message 37)
    const PublishAuth auth = NewPublishAuth(roomid, userid, index);
    *secret = auth.secret;
    *time = auth.time;
    Note("played publisher " + std::to_string(userid) + " room " + std::to_string(roomid) + " mic "
         + std::to_string(index));
    return true;
}

} // namespace platform_chat
