#pragma once
// Shared by the member list tests: a recording fake of the room, the app
// context's members and an installation folder with texts.

#include "core/tdatawork.h"
#include "roomfeatures/roomactions.h"
#include "testpaths.h"
#include "ui/uimanage.h"

#include <QDir>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

namespace membertest {

// Records every call as "name:arg,arg".
class FakeRoom : public RoomActions {
public:
    QStringList calls;
    void Member_SetChatTarget(int userid, QString name) override { Add("target", userid, name); }
    void Member_Refuse(QString key) override { calls << QStringLiteral("refuse:") + key; }
    void Member_OpenPrivateVideo(int userid, int type) override { Add("video", userid, QString::number(type)); }
    void Member_RequestLink(int toid) override { Add("link", toid); }
    void Member_Kickout(int userid) override { Add("kick", userid); }
    void Member_AddManager(int userid) override { Add("manager", userid); }
    void Member_AddBlacklist(int userid) override { Add("blacklist", userid); }
    void Member_UpMic(int userid, int runid, int type) override
    {
        Add("upmic", userid, QString::number(runid) + QLatin1Char(',') + QString::number(type));
    }
    void Member_DownMic(int userid, int runid) override { Add("downmic", userid, QString::number(runid)); }
    void ShowMessageDialog(int type) override { Add("composer", type); }
    // The gift panel's calls, not used by the member list.
    bool Request_TradeGift(int toid, int giftid, int) override
    {
        Add("gift", toid, QString::number(giftid));
        return true;
    }
    void ResizeSpeakPanel(bool expanded) override { Add("resize", int(expanded)); }
    void ShowTipLine(QString key) override { calls << QStringLiteral("tip:") + key; }
    bool Request_GroupGift(QList<int> ids, int giftid, int, bool) override
    {
        Add("group", giftid, QString::number(ids.size()));
        return true;
    }
    QList<int> RoomMemberIds() const override { return {}; }
    // Who holds which microphone, as the room's connection lists it.
    QHash<int, int> mics;
    int MemberMic(int userid) const override { return mics.value(userid); }
    bool Request_SendRedPacket(int total, int quantity, int) override
    {
        Add("redpacket", total, QString::number(quantity));
        return true;
    }
    bool Request_RobRedPacket(int token) override
    {
        Add("grab", token);
        return true;
    }

private:
    void Add(const char* name, int id, const QString& more = QString())
    {
        calls << QStringLiteral("%1:%2").arg(QLatin1String(name)).arg(id) + (more.isEmpty() ? QString() : QLatin1Char(',') + more);
    }
};

// Points OSTRA_HOME at the repository's installation data and loads texts,
// templates, themes and forms.
inline bool Prepare()
{
    const QString root = TestSourceDir() + QStringLiteral("/install");
    qputenv("OSTRA_HOME", root.toUtf8());
    TDataWork* dfg = TDataWork::GetInstance();
    if (QDir(TDataWork::GetSystemPath()) != QDir(root) || !dfg->LoadTextConfig())
        return false;
    dfg->LoadThemes();
    return InstallFormRegistry()->LoadFile(QStringLiteral(":/file/jb_from.xml"), nullptr);
}

inline tagMemberInfo Member(int userid, const char* nickname, int role = 3, int level = 1, int admin = 11, int mic = 0)
{
    tagMemberInfo m(userid);
    m.nickname = nickname;
    m.alias = "a" + std::to_string(userid);
    m.role = role;
    m.level = level;
    m.admin = admin;
    m.mic = mic;
    m.sortweight = TDataWork::MemberSortWeight(m);
    return m;
}

// Stores the members in the app context and returns them as a list.
inline MemberInfoList Known(std::initializer_list<tagMemberInfo> members)
{
    MemberInfoList list(members);
    for (const tagMemberInfo& m : list)
        TDataWork::GetInstance()->UpdateMember(m);
    return list;
}

} // namespace membertest
