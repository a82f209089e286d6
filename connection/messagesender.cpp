/*
 * Lays out room and chat requests as fixed-size payloads and sends each one as a framed message. A
 * request method fills a PayloadWriter at fixed offsets and passes it to SendPayload, which hands
 * buffer and size to Send; bytes that a method does not write go out as zeros. Send is where the
 * paths meet: it takes the next sequence number, builds the frame in the one shared buffer and
 * gives it to the socket client, all under the mutex. The return value is passed back unchanged
 * through these layers.
 */
#include "connection/messagesender.h"

#include "connection/payloadwriter.h"
#include "connection/socketclient.h"
#include "core/logger.h"

#include <QDebug>

#include <cstring>

namespace {

int SendPayload(MessageSender* sender, int msgid, const PayloadWriter& w, uint8_t flag = 0)
{
    return sender->Send(msgid, w.Data(), w.Size(), flag);
}

} // namespace

MessageSender::MessageSender(ClientHandler* client)
    : frame_(new char[kMaxFrame])
    , client_(client)
{
    std::memset(frame_, 0, kMaxFrame);
}

MessageSender::~MessageSender()
{
    delete[] frame_;
}

// A null payload or a negative length is turned down before the lock and uses no sequence number.
// A payload that is too long is turned down after the counter has moved, so the next frame's
// number then skips one.
int MessageSender::Send(int msgid, const char* payload, int len, uint8_t flag)
{
    if (!payload || len < 0)
        return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    // The first frame carries 1, because the counter starts at 0. When next reaches 10000000 that
    // frame still carries 10000000 and only the stored counter goes back to 0, so the frame after
    // it carries 1 again and 0 is not sent.
    const int next = sequence_ + 1;
    sequence_ = next >= kSequenceWrap ? 0 : next;
    // The largest payload is 2048 - 10 = 2038 bytes. Subtracting on the constant side keeps a huge
    // len from overflowing the sum.
    if (len > kMaxFrame - kHeaderSize)
        return -1;

    const uint32_t total = uint32_t(len + kHeaderSize);
    std::memset(frame_, 0, kMaxFrame);
    // Writes both numbers low byte first, whatever the byte order of the host. A 12-byte payload
    // gives total 22, so bytes 0 to 3 become 22, 0, 0, 0; the sequence number fills bytes 6 to 9
    // in the same way.
    for (int i = 0; i < 4; ++i) {
        frame_[i] = char((total >> (8 * i)) & 0xFF);
        frame_[6 + i] = char((uint32_t(next) >> (8 * i)) & 0xFF);
    }
    frame_[4] = char(msgid & 0xFF);
    frame_[5] = char(flag);
    if (len > 0)
        std::memcpy(frame_ + kHeaderSize, payload, size_t(len));
    // Sent while the mutex is still held: the next call overwrites frame_, and frames must reach
    // the socket in the order of their numbers.
    const int result = client_ ? client_->Send(frame_, int(total)) : -1;
    CLogger::GetInstance()->LogInfo("send msgid :%d result:%d", msgid, result);
    return result;
}

int MessageSender::SendMsg_Hello_Req(int msgid, int userid, int roomid, uint32_t check)
{
    PayloadWriter w(12);
    w.I32(0, userid);
    w.I32(4, roomid);
    w.U32(8, check);
    return SendPayload(this, msgid, w);
}

int MessageSender::SendMsg_Login_Req(int msgid, int itype, int userid, const std::string& alias,
                                     const std::string& pwd, const std::string& mac,
                                     const std::string& ip)
{
    if (itype == 0) {
        // The layout ends at 94 + 20 = 114. Bytes 4 to 7 stay zero, and alias is not used for this
        // kind.
        PayloadWriter w(114);
        w.I32(0, userid);
        w.U8(8, 1);
        w.U8(9, 1);
        // Bytes adds no terminator, so the limit of 63 keeps byte 73 zero between the password and
        // the field at 74.
        w.Bytes(10, 63, pwd);
        w.Text(74, 20, mac);
        w.Text(94, 20, ip);
        return SendPayload(this, msgid, w);
    }
    if (itype == 1) {
        // Here the alias identifies the user and userid is not sent. The password takes at most
        // bytes 19 to 81, which leaves byte 82 as its zero end.
        PayloadWriter w(123);
        w.U8(2, 1);
        w.Text(3, 16, alias);
        w.Bytes(19, 63, pwd);
        w.Text(83, 20, mac);
        w.Text(103, 20, ip);
        return SendPayload(this, msgid, w, 1);
    }
    return -1;
}

int MessageSender::SendMsg_JoinRoom_Req(int msgid, int userid, int roomid, const std::string& pwd)
{
    PayloadWriter w(176);
    w.I32(0, userid);
    w.I32(4, roomid);
    // The whole 64 bytes, unterminated when the password fills them.
    if (w.Bytes(8, 64, pwd) > 0)
        w.Bytes(72, 64, pwd);
    return SendPayload(this, msgid, w);
}

// The caller's message id is ignored; this request goes out as message 8.
int MessageSender::SendMsg_KickoutUserRoom_Req(int, int roomid, int srcid, int toid)
{
    PayloadWriter w(14);
    w.I32(0, roomid);
    w.I32(4, srcid);
    w.I32(8, toid);
    w.U16(12, 5);
    return SendPayload(this, 8, w);
}

int MessageSender::SendMsg_ChatMsg_Req(int msgid, int roomid, int srcid, int toid, int itype,
                                       const std::string& text, int isPrivate, int anonymous)
{
    PayloadWriter w(1048);
    w.I32(0, roomid);
    w.I32(4, srcid);
    w.I32(8, toid);
    w.I32(12, itype);
    w.U16(20, uint32_t(isPrivate));
    w.U16(22, uint32_t(anonymous));
    // The text is written before its length, because the length field must hold the bytes that
    // remain after the cut. A text of 2000 ASCII characters gives n = 1023, leaving one zero byte
    // at the end of the field.
    const int n = w.Text(24, 1024, text);
    w.I32(16, n);
    const int result = SendPayload(this, msgid, w);
    qDebug() << "SendMsg_ChatMsg_Req msg: ret=" << result;
    return result;
}

int MessageSender::SendMsg_RoomNotify_Req(int msgid, int roomid, int userid, const std::string& text,
                                          int anonymous)
{
    PayloadWriter w(1036);
    w.I32(0, roomid);
    w.I32(4, userid);
    w.U16(10, uint32_t(anonymous));
    const int n = w.Text(12, 1024, text);
    // The length field is only 16 bits wide here, which is enough because n is at most 1023.
    w.U16(8, uint32_t(n) & 0xFFFF);
    return SendPayload(this, msgid, w);
}

int MessageSender::SendMsg_TradeGift_Req(int msgid, int roomid, int srcid, int toid, int giftid,
                                         int count, int anonymous)
{
    PayloadWriter w(21);
    w.I32(0, roomid);
    w.I32(4, srcid);
    w.I32(8, toid);
    w.I32(12, giftid);
    w.I32(16, count);
    w.U8(20, uint32_t(anonymous) & 0xFF);
    return SendPayload(this, msgid, w);
}

namespace {

// Common layout of the three microphone requests, which differ in the third id, the index and the
// action number.
PayloadWriter MicPayload(int roomid, int userid, int third, int index, int action)
{
    PayloadWriter w(16);
    w.I32(0, roomid);
    w.I32(4, userid);
    w.I32(8, third);
    w.U16(12, uint32_t(index));
    w.U16(14, uint32_t(action));
    return w;
}

} // namespace

int MessageSender::SendMsg_MicAction0_Req(int msgid, int roomid, int userid, int runid)
{
    return SendPayload(this, msgid, MicPayload(roomid, userid, runid, 0, 0));
}

int MessageSender::SendMsg_MicAction1_Req(int msgid, int roomid, int userid, int runid)
{
    return SendPayload(this, msgid, MicPayload(roomid, userid, runid, 0, 1));
}

int MessageSender::SendMsg_MicIndex_Req(int msgid, int roomid, int userid, int index)
{
    // The user id fills both the second and the third id field. Index 11 selects action 2; another
    // index, such as 4, selects action 3.
    return SendPayload(this, msgid, MicPayload(roomid, userid, userid, index, index == 11 ? 2 : 3));
}

int MessageSender::SendMsg_KeepAlive_Req(int msgid, int roomid, int userid)
{
    PayloadWriter w(8);
    w.I32(0, roomid);
    w.I32(4, userid);
    return SendPayload(this, msgid, w);
}

int MessageSender::SendMsg_UserExitRoom_Req(int msgid, int roomid, int userid)
{
    PayloadWriter w(14);
    w.I32(0, roomid);
    w.I32(4, userid);
    // The same user id is repeated at offset 8, and the last two bytes stay zero.
    w.I32(8, userid);
    return SendPayload(this, msgid, w);
}

int MessageSender::SendMsg_RequestLink_Req(int msgid, int roomid, int srcid, int toid, int index)
{
    PayloadWriter w(13);
    w.I32(0, roomid);
    w.I32(4, srcid);
    w.I32(8, toid);
    w.U8(12, uint32_t(index) & 0xFF);
    return SendPayload(this, msgid, w);
}

int MessageSender::SendMsg_UserAgreeLink_Req(int msgid, int roomid, int srcid, int toid, int index,
                                             int type)
{
    PayloadWriter w(14);
    w.I32(0, roomid);
    w.I32(4, srcid);
    w.I32(8, toid);
    w.U8(12, uint32_t(index) & 0xFF);
    w.U8(13, uint32_t(type) & 0xFF);
    return SendPayload(this, msgid, w);
}

// The id argument is ignored in favour of 22. Any nonzero isall is sent as 1, and the two numbers
// after it start at offsets that are not multiples of four, which the bytewise writer allows.
int MessageSender::SendMsg_SendRedPacket_Req(int, int roomid, int userid, int isall, int quantity,
                                             int total)
{
    PayloadWriter w(18);
    w.I32(0, roomid);
    w.I32(4, userid);
    w.U16(8, isall ? 1 : 0);
    w.I32(10, quantity);
    w.I32(14, total);
    return SendPayload(this, 22, w);
}

int MessageSender::SendMsg_RobRedPacket_Req(int, int roomid, int userid, int token)
{
    PayloadWriter w(12);
    w.I32(0, roomid);
    w.I32(4, userid);
    w.I32(8, token);
    return SendPayload(this, 26, w);
}

int MessageSender::SendMsg_ForwardMessage_Req(int msgid, int roomid, int srcid, int toid,
                                              const std::string& text)
{
    PayloadWriter w(76);
    w.I32(0, roomid);
    w.I32(4, srcid);
    w.I32(8, toid);
    w.Text(12, 64, text);
    return SendPayload(this, msgid, w);
}

int MessageSender::SendMsg_GroupGift_Req(int msgid, int roomid, int userid, int giftid, int quantity,
                                         int anonymous, const std::vector<int>& ids)
{
    PayloadWriter w(1042);
    w.I32(0, roomid);
    w.I32(4, userid);
    w.I32(8, giftid);
    w.I32(12, quantity);
    w.U8(16, uint32_t(anonymous) & 0xFF);
    // The cap keeps the count within its single byte and the ids within the payload: 201 ids end
    // at 18 + 201 * 4 = 822 of 1042 bytes. The payload keeps its full size for a shorter list.
    const size_t count = ids.size() < size_t(kGroupGiftMaxIds) ? ids.size() : size_t(kGroupGiftMaxIds);
    w.U8(17, uint32_t(count));
    for (size_t i = 0; i < count; ++i)
        w.I32(18 + int(i) * 4, ids[i]);
    return SendPayload(this, msgid, w);
}

int MessageSender::SendMsg_UpdateNickname_Req(int, int userid, const std::string& nickname)
{
    PayloadWriter w(36);
    w.I32(0, userid);
    w.Text(4, 32, nickname);
    return SendPayload(this, 34, w);
}

// The user id comes first here, the reverse of the keep-alive request, which has the same size.
int MessageSender::SendMsg_ZegoToken_Req(int msgid, int userid, int roomid)
{
    PayloadWriter w(8);
    w.I32(0, userid);
    w.I32(4, roomid);
    return SendPayload(this, msgid, w);
}
