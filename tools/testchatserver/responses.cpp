/*
 * Lays out chat server responses by writing fields at absolute offsets into zero-filled buffers,
 * so gaps that no call writes stay zero. Wider integers are split down to single bytes, and every
 * byte goes through a bounds-checked access that throws when an offset lies outside the buffer.
 * Lists consist of a short header followed by records, and a count argument of zero or more
 * replaces the real number in the header without changing the records. The builders return the
 * payload alone; Frame puts the wire header in front of it.
 */
#include "tools/testchatserver/responses.h"

#include <algorithm>

namespace testresp {

// Keeps only the low byte, so a negative int cast to unsigned arrives as its two's complement
// byte: -1 becomes 0xff.
Writer& Writer::U8(size_t at, unsigned v)
{
    bytes_.at(at) = static_cast<unsigned char>(v & 0xff);
    return *this;
}

// Low byte first: 0x1234 at offset 4 puts 0x34 at 4 and 0x12 at 5. Bits above the sixteenth are
// dropped by the mask in U8.
Writer& Writer::U16(size_t at, unsigned v)
{
    return U8(at, v).U8(at + 1, v >> 8);
}

Writer& Writer::U32(size_t at, uint32_t v)
{
    return U16(at, v & 0xffff).U16(at + 2, v >> 16);
}

Writer& Writer::U64(size_t at, uint64_t v)
{
    return U32(at, uint32_t(v)).U32(at + 4, uint32_t(v >> 32));
}

// Writes the full width even for a short text, so the whole field must fit in the buffer and
// anything written there before is cleared. The cut counts bytes and can split a multi-byte
// character.
Writer& Writer::Text(size_t at, size_t width, const std::string& text)
{
    size_t n = std::min(width, text.size());
    for (size_t i = 0; i < width; ++i)
        bytes_.at(at + i) = i < n ? static_cast<unsigned char>(text[i]) : 0;
    return *this;
}

// The length field counts the header too, so a 12-byte Hello gives 22. Only the low byte of mainid
// is sent.
Payload Frame(int mainid, const Payload& payload, uint32_t seq)
{
    Writer w(10 + payload.size());
    w.U32(0, uint32_t(10 + payload.size())).U8(4, unsigned(mainid)).U8(5, 0).U32(6, seq);
    Payload out = w.Bytes();
    std::copy(payload.begin(), payload.end(), out.begin() + 10);
    return out;
}

// Works on its own copy of the payload, so the caller can cut one payload to several lengths.
Payload Resized(Payload payload, size_t len)
{
    payload.resize(len, 0);
    return payload;
}

Payload Hello(uint32_t p0, uint32_t p1, uint32_t p2)
{
    return Writer(12).U32(0, p0).U32(4, p1).U32(8, p2).Bytes();
}

// The first four bytes stay zero and the code starts at offset 4.
Payload ErrorInfo(uint32_t code, const std::string& msg)
{
    return Writer(40).U32(4, code).Text(8, 32, msg).Bytes();
}

// The fields are packed without alignment, hence 32-bit numbers at the odd offsets 89 and 93. The
// last text ends at 163 + 36 = 199, the record size, so a widened field means moving all later
// offsets and the constant.
Payload UserRecord(const WireUser& u)
{
    Writer w(kUserRecordSize);
    w.U32(0, u.userid).Text(4, 16, u.nk).Text(20, 16, u.nb).Text(36, 32, u.nickname).Text(68, 16, u.alias);
    w.U8(84, unsigned(u.gender)).U8(85, unsigned(u.role)).U8(86, unsigned(u.logintype));
    w.U8(87, unsigned(u.robot)).U8(88, unsigned(u.admin));
    w.U32(89, u.carid).U32(93, u.rechargeStar).U8(97, u.level).U8(98, u.mic);
    w.Text(99, 64, u.header).Text(163, 36, u.uuid);
    return w.Bytes();
}

// Bytes 8 to 11 and 16 to 207 are left zero. The three texts follow each other without gaps from
// 212 to 435, with the last byte for collect.
Payload JoinRoom(const JoinReply& j)
{
    Writer w(437);
    w.U32(0, j.userid).U32(4, j.roomid).U32(12, j.createrid).U32(208, j.carid);
    w.Text(212, 32, j.vcbname).Text(244, 64, j.vcbtheme).Text(308, 128, j.mediaserver).U8(436, unsigned(j.collect));
    return w.Bytes();
}

Payload JoinRoomFail(uint32_t vcbid, uint32_t userid, uint32_t code)
{
    return Writer(44).U32(0, vcbid).U32(4, userid).U32(8, code).Bytes();
}

Payload Version(const std::string& version, const std::string& loadurl)
{
    return Writer(272).Text(0, 16, version).Text(16, 256, loadurl).Bytes();
}

// The count is a single byte at offset 2, so 256 rooms would write 0. Records take 4 + 4 + 32 + 20
// = 60 bytes: two rooms make 123 bytes, the second starting at 63.
Payload RoomList(const std::vector<RoomRecord>& rooms, int count)
{
    Writer w(3 + 60 * rooms.size());
    w.U8(2, unsigned(count < 0 ? int(rooms.size()) : count));
    for (size_t i = 0; i < rooms.size(); ++i) {
        size_t at = 3 + 60 * i;
        w.U32(at, rooms[i].roomid).U32(at + 4, rooms[i].port).Text(at + 8, 32, rooms[i].name);
        w.Text(at + 40, 20, rooms[i].address);
    }
    return w.Bytes();
}

// There is no count field, so the number of settings shows only in the payload length, 192 bytes
// for each. No settings give an empty payload.
Payload ServerConfig(const std::vector<std::pair<std::string, std::string>>& settings)
{
    Writer w(192 * settings.size());
    for (size_t i = 0; i < settings.size(); ++i)
        w.Text(192 * i, 64, settings[i].first).Text(192 * i + 64, 128, settings[i].second);
    return w.Bytes();
}

// The list can be split over several messages, with parts and index written as given. Two users
// make 3 + 2 * 199 = 401 bytes.
Payload MemberList(int parts, int index, const std::vector<WireUser>& users, int count)
{
    Payload out = Writer(3)
                      .U8(0, unsigned(parts))
                      .U8(1, unsigned(index))
                      .U8(2, unsigned(count < 0 ? int(users.size()) : count))
                      .Bytes();
    for (const WireUser& u : users) {
        Payload rec = UserRecord(u);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

Payload KickOrExit(uint32_t vcbid, uint32_t srcid, uint32_t toid, unsigned reason)
{
    return Writer(14).U32(0, vcbid).U32(4, srcid).U32(8, toid).U16(12, reason).Bytes();
}

Payload MicStatus(uint32_t userid, uint32_t runid, unsigned index, unsigned action)
{
    return Writer(12).U32(0, userid).U32(4, runid).U16(8, index).U16(10, action).Bytes();
}

Payload Nickname(uint32_t userid, const std::string& nickname)
{
    return Writer(36).U32(0, userid).Text(4, 32, nickname).Bytes();
}

Payload Siege(uint32_t king, uint32_t queen, uint32_t quantity, uint64_t time, const std::string& kingName,
              const std::string& queenName)
{
    return Writer(84)
        .U32(0, king)
        .U32(4, queen)
        .U32(8, quantity)
        .U64(12, time)
        .Text(20, 32, kingName)
        .Text(52, 32, queenName)
        .Bytes();
}

// textlen is written as passed and not derived from the content, so a caller has to set it to
// match the text. The bytes from 16 to 35 stay zero.
Payload ChatMsg(const ChatLine& c)
{
    Writer w(1133);
    w.U32(0, c.vcbid).U32(4, c.srcid).U32(8, c.toid).U32(12, c.role).U32(36, c.type);
    w.U8(40, unsigned(c.isprivate)).U16(41, c.textlen).Text(43, 32, c.srcNickname).Text(75, 32, c.toNickname);
    w.U16(107, c.banonymous).Text(109, 1024, c.content);
    return w.Bytes();
}

// As in ChatMsg, textlen comes from the caller. The content is the last field and ends at 104 +
// 1024 = 1128.
Payload RoomNotice(const Notice& n)
{
    Writer w(1128);
    w.U32(0, n.vcbid).U32(4, n.userid).U32(8, n.role).U32(12, n.level).U32(16, n.gender);
    w.U16(20, n.textlen).U16(22, n.banonymous).Text(24, 32, n.roomname).Text(56, 32, n.username);
    w.Text(88, 16, n.alias).Text(104, 1024, n.content);
    return w.Bytes();
}

Payload SystemMessage(const std::string& text)
{
    return Writer(1028).Text(4, 1024, text).Bytes();
}

Payload ForwardMessage(uint32_t roomid, uint32_t srcid, uint32_t toid, const std::string& text)
{
    return Writer(76).U32(0, roomid).U32(4, srcid).U32(8, toid).Text(12, 64, text).Bytes();
}

Payload TradeGift(const Gift& g)
{
    Writer w(162);
    w.U32(0, g.vcbid).U32(4, g.srcid).U32(8, g.toid).U32(12, g.giftid).U32(16, g.count);
    w.U8(20, unsigned(g.banonymous)).U8(21, unsigned(g.broadcast));
    w.U16(22, g.srcRole).U16(24, g.toRole).U16(26, g.srcLevel).U16(28, g.toLevel);
    w.U16(30, g.srcGender).U16(32, g.toGender);
    w.Text(34, 32, g.srcAccount).Text(66, 32, g.toAccount).Text(98, 32, g.srcAlias).Text(130, 32, g.toAlias);
    return w.Bytes();
}

// The recipient's id at 22 sits between the two groups of 16-bit values, and the single byte at 34
// shifts all texts to odd offsets.
Payload GiftLottery(const Lottery& l)
{
    Writer w(291);
    w.U32(0, l.vcbid).U32(4, l.userid).U32(8, l.giftid).U32(12, l.count);
    w.U16(16, l.srcRole).U16(18, l.srcLevel).U16(20, l.srcGender).U32(22, l.toid);
    w.U16(26, l.toRole).U16(28, l.toLevel).U16(30, l.toGender).U16(32, l.topublic).U8(34, unsigned(l.banonymous));
    w.Text(35, 16, l.multiple).Text(51, 16, l.total).Text(67, 32, l.srcAlias).Text(99, 32, l.srcNickname);
    w.Text(131, 32, l.toNickname).Text(163, 128, l.detail);
    return w.Bytes();
}

Payload UpdateCoin(uint32_t userid, const std::string& nk, const std::string& nb)
{
    return Writer(36).U32(0, userid).Text(4, 16, nk).Text(20, 16, nb).Bytes();
}

Payload RequestLink(uint32_t vcbid, uint32_t srcid, uint32_t toid, unsigned index)
{
    return Writer(13).U32(0, vcbid).U32(4, srcid).U32(8, toid).U8(12, index).Bytes();
}

// The same layout as RequestLink with the answer added as a fourteenth byte.
Payload AgreeLink(uint32_t vcbid, uint32_t srcid, uint32_t toid, unsigned index, unsigned agreed)
{
    return Writer(14).U32(0, vcbid).U32(4, srcid).U32(8, toid).U8(12, index).U8(13, agreed).Bytes();
}

// Shares its layout with RobRedPacket but leaves bytes 8 to 11 zero, where that one carries the
// total.
Payload SendRedPacket(uint32_t roomid, uint32_t userid, uint32_t token, const std::string& nickname)
{
    return Writer(48).U32(0, roomid).U32(4, userid).U32(12, token).Text(16, 32, nickname).Bytes();
}

Payload RobRedPacket(uint32_t roomid, uint32_t userid, uint32_t total, uint32_t token, const std::string& nickname)
{
    return Writer(48).U32(0, roomid).U32(4, userid).U32(8, total).U32(12, token).Text(16, 32, nickname).Bytes();
}

// The header takes 46 bytes and each robber 44, so two robbers give 134 bytes with the second
// record at 90. The count is 16 bits wide here.
Payload ListRedPacket(uint32_t userid, unsigned role, unsigned level, uint32_t token, const std::string& nickname,
                      const std::vector<Robber>& robbers, int count)
{
    Writer w(46 + 44 * robbers.size());
    w.U32(0, userid).U16(4, role).U16(6, level);
    w.U16(8, unsigned(count < 0 ? int(robbers.size()) : count)).U32(10, token).Text(14, 32, nickname);
    for (size_t i = 0; i < robbers.size(); ++i) {
        size_t at = 46 + 44 * i;
        w.U32(at, robbers[i].roomid).U32(at + 4, robbers[i].userid).U32(at + 8, robbers[i].amount);
        w.Text(at + 12, 32, robbers[i].nickname);
    }
    return w.Bytes();
}

// The entries vary in size, so they are appended one by one instead of being placed by a fixed
// stride. A reader has to walk them in order.
Payload RightsList(char kind, unsigned right, const std::string& macro, const std::vector<RightEntry>& entries,
                   int count)
{
    const bool targets = kind == 't';
    Payload out = Writer(56)
                      .U8(0, static_cast<unsigned char>(kind))
                      .U16(2, right)
                      .U32(4, uint32_t(count < 0 ? int(entries.size()) : count))
                      .Text(8, 48, macro)
                      .Bytes();
    for (const RightEntry& e : entries) {
        // For kinds other than 't' the targets are left out, yet n is still written. An entry with
        // two targets takes 8 bytes for 't' and 4 bytes otherwise, with n = 2 in both.
        const size_t listed = targets ? e.targets.size() : 0;
        Writer w(4 + 2 * listed);
        w.U8(0, unsigned(e.group)).U8(1, unsigned(e.value));
        w.U16(2, unsigned(e.n < 0 ? int(e.targets.size()) : e.n));
        for (size_t t = 0; t < listed; ++t)
            w.U8(4 + 2 * t, unsigned(e.targets[t].first)).U8(5 + 2 * t, unsigned(e.targets[t].second));
        out.insert(out.end(), w.Bytes().begin(), w.Bytes().end());
    }
    return out;
}

// Offsets follow from the widths: 12 + 1024 = 1036, + 128 = 1164, + 256 = 1420.
Payload ZegoToken(uint32_t tokenUserid, uint32_t appId, uint32_t expire, const std::string& token,
                  const std::string& pushBase, const std::string& pullBase)
{
    return Writer(1420)
        .U32(0, tokenUserid)
        .U32(4, appId)
        .U32(8, expire)
        .Text(12, 1024, token)
        .Text(1036, 128, pushBase)
        .Text(1164, 256, pullBase)
        .Bytes();
}

Payload CdnAuth(uint32_t roomid, uint32_t userid, unsigned micindex, const std::string& secret,
                       const std::string& time)
{
    return Writer(1097).U32(0, roomid).U32(4, userid).U8(8, micindex).Text(9, 1024, secret).Text(1033, 64, time).Bytes();
}

} // namespace testresp
