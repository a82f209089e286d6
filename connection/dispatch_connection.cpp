// Decoders of the connection-level responses: hello, error, login and join
// replies, join failure, version, room list, server settings, rights list.
// All run on the connection's receive thread.

#include "connection/fieldtable.h"
#include "connection/memberrecord.h"
#include "connection/rightstable.h"
#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "core/wirereader.h"

#include <QDebug>

namespace {
using K = FieldKind;

const Field kHello[] = {{0, K::U32, "param0"}, {4, K::U32, "param1"}, {8, K::U32, "param2"}};
// The code starts at byte 4; the four bytes before it are not decoded.
const Field kErrorInfo[] = {{4, K::U32, "code"}, {8, K::Text, "msg", 32}};
// The fields do not all touch: alias ends at 84 but role is at 85, so the offsets cannot be worked
// out by adding up the widths.
const Field kLogin[] = {
    {0, K::U32, "userid"},       {4, K::Text, "kb", 16},    {20, K::Text, "nb", 16},
    {36, K::Text, "nickname", 32}, {68, K::Text, "alias", 16}, {85, K::I8, "role"},
    {97, K::U8, "level"},        {99, K::Text, "header", 64}, {163, K::Text, "uuid", 36},
};
const Field kJoin[] = {
    {0, K::U32, "userid"},          {4, K::U32, "roomid"},           {12, K::U32, "createrid"},
    {208, K::U32, "carid"},         {212, K::Text, "vcbname", 32},   {244, K::Text, "vcbtheme", 64},
    {308, K::Text, "mediaserver", 128}, {436, K::I8, "collect"},
};
const Field kJoinFail[] = {{0, K::U32, "vcbid"}, {4, K::U32, "userid"}, {8, K::U32, "code"}};
const Field kVersion[] = {{0, K::Text, "version", 16}, {16, K::Text, "loadurl", 256}};

// A room record is id 4, port 4, name 32 and address 20 bytes, 60 in all; a setting is a 64-byte
// key and a 128-byte value, 192 in all.
constexpr int kRoomRecord = 60;
constexpr int kSettingRecord = 192;
constexpr int kMaxSettings = 50;

CLogger* Log()
{
    return CLogger::GetInstance();
}
} // namespace

void WorkHandler::OnResponse_Hello(const tagMsgDataInfo& info, const char* p)
{
    MsgData record = DecodeRecord(p, info.datalen, kHello);
    // Copied out before the record is moved into the event below, since they are still needed for
    // the clock and the log.
    const int param0 = record.GetInt("param0"), param1 = record.GetInt("param1"), param2 = record.GetInt("param2");
    PostResponse(info.mainid, std::move(record));

    // The login connection's hello carries the server's clock (Unix seconds),
    // against which media tokens expire.
    if (work_type == 0 && param0 != 0)
        TDataWork::GetInstance()->SetServerTime(int64_t(uint32_t(param0)));

    // Only the login connection with a token request pending waits for its hello.
    const bool tokenConnection = work_type == 0 && pending.load();
    // The exchange reads and clears the flag in one step, so a second hello does not send the
    // request again. On any other connection the && leaves the flag untouched.
    const bool waited = tokenConnection && wait_hello.exchange(false);
    Log()->LogInfo("[ZEGO_TOKEN] hello response received token_connection:%d waiting_hello:%d param0:%d param1:%d "
                   "param2:%d",
                   int(tokenConnection), int(waited), param0, param1, param2);
    if (waited) {
        const bool queued = SendPending(true);
        Log()->LogInfo("[ZEGO_TOKEN] hello completed, send token request result:%d", int(queued));
    }
}

void WorkHandler::OnResponse_ErrorInfo(const tagMsgDataInfo& info, const char* p)
{
    MsgData record = DecodeRecord(p, info.datalen, kErrorInfo);
    // The mask keeps the serial from turning negative as an int: 0x80000001 is stored as 1.
    // Whatever compares it has to mask its own serial the same way.
    record.SetInt("link", int(LinkSerial() & 0x7fffffff)); // it answers a request of this link
    PostResponse(info.mainid, std::move(record));
}

void WorkHandler::OnResponse_Login(const tagMsgDataInfo& info, const char* p)
{
    // Set by OnResponse_Version when the server's version differs from the configured one; from
    // then on a login reply is dropped without storing the user or posting an event.
    if (version_mismatch.load()) {
        qDebug() << "Version must be updated";
        return;
    }
    // The dispatcher passes only a payload of exactly the record's size.
    const int userid = wire::ReadInt(p, info.datalen, 0);
    Log()->LogInfo("userid:%d login success", userid);
    SetUserId(userid);

    MsgData record;
    // These two keys have no field in the payload, so they are filled in here.
    record.SetInt("code", 0);
    record.SetInt("robot", 0);
    DecodeFields(p, info.datalen, kLogin, record);

    tagMemberInfo self;
    // Without a readable member record neither the own user is stored nor the event posted.
    if (!ReadMemberRecord(p, info.datalen, 0, MemberRecordKind::LoginReply, self))
        return;
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->SetSelf(self); // before the event: the login dialog reads t_self
    // The own user is also kept among the members, where coin updates look it up by id.
    dfg->ModifyMember(self.userid, [&self](tagMemberInfo& stored) { stored = self; }, true);
    dfg->DownloadAvatar(self.header);
    PostResponse(info.mainid, std::move(record));
}

void WorkHandler::OnResponse_JoinRoom(const tagMsgDataInfo& info, const char* p)
{
    MsgData record = DecodeRecord(p, info.datalen, kJoin);
    const int roomid = record.GetInt("roomid");
    Log()->LogInfo("user:%d joinroom %d success", record.GetInt("userid"), roomid);
    // Stored before the event is posted, so the room's name is known by the time the reply is
    // handled.
    TDataWork::GetInstance()->SetRoomName(roomid, QString::fromStdString(record.GetString("vcbname")));
    // The member list that answers this join follows the reply.
    record.SetInt("memberlists", int(MemberListGeneration() & 0x7fffffff));
    PostResponse(info.mainid, std::move(record));
}

void WorkHandler::OnResponse_JoinRoomFail(const tagMsgDataInfo& info, const char* p)
{
    PostResponse(info.mainid, DecodeRecord(p, info.datalen, kJoinFail));
}

void WorkHandler::OnResponse_Version(const tagMsgDataInfo& info, const char* p)
{
    MsgData record = DecodeRecord(p, info.datalen, kVersion);
    const std::string builtIn = GetConfig(QStringLiteral("version")).toStdString();
    // Equal versions need no action, so no event is posted for them.
    if (record.GetString("version") == builtIn)
        return;
    // Raised before the event goes out, so a login reply decoded after this one already sees it.
    version_mismatch = true;
    PostResponse(info.mainid, std::move(record));
}

void WorkHandler::OnResponse_RoomList(const tagMsgDataInfo& info, const char* p)
{
    TDataWork* dfg = TDataWork::GetInstance();
    const int len = info.datalen;
    // The count is the byte at offset 2 and the records follow from offset 3; a count of zero or
    // less reads none.
    const int count = wire::ReadI8(p, len, 2);
    for (int i = 0; i < count; ++i) {
        const int at = 3 + kRoomRecord * i;
        // The count may promise more than the payload holds. With 3 rooms in 130 bytes, records
        // start at 3, 63 and 123; the third would end at 183, so two are stored.
        if (!wire::Fits(len, at, kRoomRecord))
            break;
        RoomInfo room;
        room.roomid = wire::ReadInt(p, len, at);
        room.port = wire::ReadInt(p, len, at + 4);
        room.name = wire::ReadText(p, len, at + 8, 32);
        room.address = wire::ReadText(p, len, at + 40, 20);
        dfg->SetRoomInfo(room);
    }
    // Logs how many rooms are stored in all, not how many this reply brought.
    Log()->LogInfo("room info size:%d", dfg->RoomCount());
}

void WorkHandler::OnResponse_ServerConfig(const tagMsgDataInfo& info, const char* p)
{
    TDataWork* dfg = TDataWork::GetInstance();
    // There is no count field: the length decides. 400 bytes hold two records (384 bytes) and the
    // last 16 are ignored; anything past 50 records is not read.
    for (int i = 0; i < kMaxSettings && wire::Fits(info.datalen, kSettingRecord * i, kSettingRecord); ++i) {
        const int at = kSettingRecord * i;
        const std::string key = wire::ReadText(p, info.datalen, at, 64);
        const std::string value = wire::ReadText(p, info.datalen, at + 64, 128);
        if (dfg->AddServerSetting(key, value))
            qDebug().noquote() << "server setting" << QString::fromStdString(key); // values may be secrets
    }
}

void WorkHandler::RightsList(const tagMsgDataInfo& info, const char* p)
{
    // The payload goes on undecoded together with its message id; no event is posted from here.
    RightsTable::GetInstance()->ApplyRightsList(info.mainid, p, info.datalen);
}
