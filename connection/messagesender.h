#pragma once
// MessageSender: the frame writer of one connection. It numbers outgoing
// frames, puts the 10-byte little-endian header in front of a payload and
// sends the frame through the connection's socket client. Every SendMsg_*_Req
// lays out one request payload (field values in payload order) and sends it.
//
// Frame header: length u32 (payload + 10), message id u8, flag u8, sequence u32.
// All operations run on the connection's worker thread; the mutex makes them
// safe from any thread. Lock order: this mutex before the socket's own.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class ClientHandler;

class MessageSender {
public:
    static constexpr int kHeaderSize = 10;
    static constexpr int kMaxFrame = 2048;
    static constexpr int kSequenceWrap = 10000000;
    static constexpr int kGroupGiftMaxIds = 201;

    explicit MessageSender(ClientHandler* client);
    ~MessageSender();
    MessageSender(const MessageSender&) = delete;
    MessageSender& operator=(const MessageSender&) = delete;

    // -1 for a null payload, a negative length or a frame over 2048 bytes;
    // otherwise the socket client's send result. Only the low 8 bits of the id go out.
    int Send(int msgid, const char* payload, int len, uint8_t flag = 0);

    int SendMsg_Hello_Req(int msgid, int userid, int roomid, uint32_t check);
    // Login kind 0 (numeric account) or 1 (account name, flag 1); other kinds send nothing (-1).
    int SendMsg_Login_Req(int msgid, int itype, int userid, const std::string& alias,
                          const std::string& pwd, const std::string& mac, const std::string& ip);
    int SendMsg_JoinRoom_Req(int msgid, int userid, int roomid, const std::string& pwd);
    int SendMsg_KickoutUserRoom_Req(int msgid, int roomid, int srcid, int toid);
    int SendMsg_ChatMsg_Req(int msgid, int roomid, int srcid, int toid, int itype,
                            const std::string& text, int isPrivate, int anonymous);
    int SendMsg_RoomNotify_Req(int msgid, int roomid, int userid, const std::string& text, int anonymous);
    int SendMsg_TradeGift_Req(int msgid, int roomid, int srcid, int toid, int giftid, int count,
                              int anonymous);
    int SendMsg_MicAction0_Req(int msgid, int roomid, int userid, int runid);
    int SendMsg_MicAction1_Req(int msgid, int roomid, int userid, int runid);
    int SendMsg_MicIndex_Req(int msgid, int roomid, int userid, int index);
    int SendMsg_KeepAlive_Req(int msgid, int roomid, int userid);
    int SendMsg_UserExitRoom_Req(int msgid, int roomid, int userid);
    int SendMsg_RequestLink_Req(int msgid, int roomid, int srcid, int toid, int index);
    int SendMsg_UserAgreeLink_Req(int msgid, int roomid, int srcid, int toid, int index, int type);
    int SendMsg_SendRedPacket_Req(int msgid, int roomid, int userid, int isall, int quantity, int total);
    int SendMsg_RobRedPacket_Req(int msgid, int roomid, int userid, int token);
    int SendMsg_ForwardMessage_Req(int msgid, int roomid, int srcid, int toid, const std::string& text);
    // At most kGroupGiftMaxIds ids are sent; the count byte matches what is sent.
    int SendMsg_GroupGift_Req(int msgid, int roomid, int userid, int giftid, int quantity,
                              int anonymous, const std::vector<int>& ids);
    int SendMsg_UpdateNickname_Req(int msgid, int userid, const std::string& nickname);
    int SendMsg_ZegoToken_Req(int msgid, int userid, int roomid);

private:
    char* frame_;
    ClientHandler* client_;
    std::mutex mutex_;
    int sequence_ = 0;
};
