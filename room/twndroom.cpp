/*
 * Runs one room from entry to leave. EnterRoom stores the room id and connection, logs in to the
 * media and starts two timers: a short one that waits for the chat pages and then writes the
 * opening lines, and a slow one that sends the keep-alive. Chat lines go through AppendMsg, which
 * turns HTML into script calls on the panes. ExitRoom ends timers, media and private videos and
 * sets exited; the destructor ends media and videos itself only when that flag is unset.
 */
#include "room/twndroom.h"

#include "connection/rightstable.h"
#include "connection/workhandler.h"
#include "core/httpclient.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "media/cavzego.h"
#include "room/animationqueue.h"
#include "room/roomhooks.h"
#include "room/roomlog.h"
#include "room/tdialog_message.h"
#include "ui/dialog_web.h"

#include <QFileInfo>
#include <QTextEdit>
#include <QTimer>

namespace {
constexpr int kPageReadyMs = 100;
constexpr int kKeepAliveMs = 10000;
// Ticks the opening lines wait for the pages before they go out anyway.
constexpr int kPageReadyTicks = 40;
} // namespace

TWndRoom::TWndRoom(QWidget* parent, Build build) : TUIRoom(parent, build) {}

// The base destructor runs after this one, so base members such as roomid can still be used here.
TWndRoom::~TWndRoom()
{
    const int self = TDataWork::GetInstance()->GetUserId();
    CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=ROOM_WINDOW_DESTROY_BEGIN roomid:%d userid:%d", roomid, self);
    // A room exited earlier has ended its media already; by now the same room
    // may have been entered again in a new window, whose media stays.
    if (!exited) {
        CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=ZEGO_LOGOUT_BRIDGE roomid:%d userid:%d", roomid, self);
        CAVZego::GetInstance()->LogOut(roomid);
    }
    // The composer holds this window; it goes while the window is whole.
    delete messageDialog;
    messageDialog = nullptr;
    // They hang off the main window and would outlive the room.
    if (!exited)
        ClosePrivateVideos();
    if (keepAliveTimer) {
        keepAliveTimer->stop();
        delete keepAliveTimer;
        keepAliveTimer = nullptr;
    }
    // An unfinished room batch request goes with the window, and its reply with it.
    delete roomBatch.data();
}

QList<QWidget*> TWndRoom::ParentlessWindows() const
{
    // Reads the pointer directly, so listing the windows creates no animation queue.
    QList<QWidget*> windows = TUIRoom::ParentlessWindows();
    if (animations)
        windows += animations->Players();
    return windows;
}

void TWndRoom::EnterRoom(int id, WorkHandler* connection)
{
    TDataWork* dfg = TDataWork::GetInstance();
    roomid = id;
    dfg->SetRoomId(id);
    work = connection;

    CAVZego* media = CAVZego::GetInstance();
    // Before the login, which may say at once that it cannot be made.
    connect(media, &CAVZego::NotifyZegoRoomLoginResult, this, &TWndRoom::onNotifyZegoRoomLoginResult,
            Qt::UniqueConnection);
    // UniqueConnection keeps a repeated entry from connecting a slot twice, which would write its
    // lines twice.
    connect(media, &CAVZego::NotifyLocalDeviceFailed, this, &TWndRoom::onNotifyLocalDeviceFailed,
            Qt::UniqueConnection);
    if (media->Login(id, dfg->GetUserId(), dfg->GetNickname().toStdString()))
        connect(media, &CAVZego::NotifyZegoPublishResult, this, &TWndRoom::onNotifyZegoPublishResult,
                Qt::UniqueConnection);
    connect(media, &CAVZego::NotifyZegoRoomReconnecting, this, &TWndRoom::onNotifyZegoRoomReconnecting,
            Qt::UniqueConnection);
    connect(media, &CAVZego::NotifyZegoPublishRefused, this, &TWndRoom::onNotifyZegoPublishRefused,
            Qt::UniqueConnection);

    LoadMemberList();
    if (!pageReadyTimer) {
        pageReadyTimer = new QTimer(this);
        // The pointer is not reset when the wait ends, so the opening lines belong to the first
        // entry of this window.
        pageReadyTicks = 0;
        connect(pageReadyTimer, &QTimer::timeout, this, &TWndRoom::PageReadyStep);
        pageReadyTimer->start(kPageReadyMs);
    }
    if (!keepAliveTimer) {
        keepAliveTimer = new QTimer(this);
        keepAliveTimer->start(kKeepAliveMs);
        connect(keepAliveTimer, &QTimer::timeout, this, &TWndRoom::KeepAliveStep);
    }
    if (!roomBatch) {
        roomBatch = new HttpClient(HttpClient::KindRoomBatch);
        // The client is still emitting finish when this runs, so it is deleted later and not at
        // once. The cleared pointer lets another entry make a new client.
        connect(roomBatch.data(), &HttpClient::finish, this, [this](int, bool) {
            if (roomBatch)
                roomBatch->deleteLater();
            roomBatch = nullptr;
        });
    }
}

bool TWndRoom::ExitRoom()
{
    // The search for timers also finds those of child widgets. It stops the page wait too, so a
    // room left before its pages loaded writes no opening lines afterwards.
    TUIRoom::ExitRoom();
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
    // A camera test of the room's settings ends with the room: the camera
    // closes with the publish, whenever the settings go.
    CAVZego::GetInstance()->zego_stop_test();
    CAVZego::GetInstance()->LogOut(roomid);
    ClosePrivateVideos();
    exited = true;
    return true;
}

// Runs every 100 ms until the pages are loaded or the wait is used up. The count rises only while
// a page is missing: ticks that find 0 to 40 return, and the one that finds 41 goes on. Without
// loaded pages the lines therefore go out on the 42nd tick, after about 4.2 seconds.
void TWndRoom::PageReadyStep()
{
    if (!PagesLoaded() && pageReadyTicks++ <= kPageReadyTicks)
        return;
    // Stopped first, so that the steps below run once.
    pageReadyTimer->stop();
    RoomInfo room;
    room.roomid = roomid;
    if (TDataWork::GetInstance()->GetRoomInfo(room)) {
        AppendMsg(ChatPane::Private, GreetingLine(QString::fromStdString(room.greetings)));
        // The notice goes to the sub pane, from where AppendMsg also copies it to the public pane.
        AppendMsg(ChatPane::PublicSub, GreetingLine(QString::fromStdString(room.notice)));
    }
    OpenExistingVideos();
    ShowUserEnter(TDataWork::GetInstance()->GetSelf());
}

void TWndRoom::KeepAliveStep()
{
    if (!work) {
        keepAliveTimer->stop(); // the room was left
        return;
    }
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("userid", TDataWork::GetInstance()->GetUserId());
    work->AddRequest(kReqKeepAlive, request);
}

bool TWndRoom::CheckRight(int rightId)
{
    tagMemberInfo own;
    TDataWork::GetInstance()->GetMemberInfoById(TDataWork::GetInstance()->GetUserId(), own);
    if (RightsTable::GetInstance()->HasRight(rightId, own))
        return true;
    AppendMsg(ChatPane::Private, TipLine(QStringLiteral("no_permission")));
    return false;
}

void TWndRoom::OnButtonClicked(QObject* button, QString objectName)
{
    // The base handles the click first; a name not listed below gets nothing more here.
    TUIRoom::OnButtonClicked(button, objectName);
    if (objectName == QLatin1String("btn_send")) {
        Request_SendMsg();
    } else if (objectName == QLatin1String("btn_chat_notice")) {
        ShowMessageDialog(1);
    } else if (objectName == QLatin1String("btnSettings")) {
        RoomHooks::OpenSettings(this);
    } else if (objectName == QLatin1String("btn_redpacket")) {
        ShowRedPacketSender();
    } else if (objectName == QLatin1String("btn_exchange")) {
        ShowExchange();
    } else if (objectName == QLatin1String("btnAVSettings")) {
        // The page is created on the first click and used again after that, but the form is posted
        // anew each time.
        if (!profilePage)
            profilePage = new dialog_web(GetText(QStringLiteral("profile")), this);
        // Both parts of the address go into one arg call, so a percent sequence inside the first
        // is not taken for a placeholder.
        const tagMemberInfo self = TDataWork::GetInstance()->GetSelf();
        // The password goes in the POST body only, never in the address.
        profilePage->PostUrl(QStringLiteral("%1/%2").arg(GetConfig(QStringLiteral("profile_url")),
                                                        QString::fromStdString(self.uuid)),
                             {{QStringLiteral("password"), QString::fromStdString(self.mw_pwd)}});
    }
}

// Writes one line to a pane, and a sub pane's line to its main pane as well. For PublicSub, a line
// x runs append("x"); there and appendSub("x"); on Public, while a line for Public itself runs
// append only.
void TWndRoom::AppendMsg(int pane, QString html)
{
    qCDebug(lcRoomChat).noquote() << "========================>" << html;
    // The HTML ends up inside a quoted script string, where a bare quote would end the string
    // early.
    const QString escaped = EscapeJsString(html);
    RunPaneScript(pane, QLatin1String("append(\"") + escaped + QLatin1String("\");"));
    const QString sub = QLatin1String("appendSub(\"") + escaped + QLatin1String("\");");
    if (pane == ChatPane::PublicSub)
        RunPaneScript(ChatPane::Public, sub);
    else if (pane == ChatPane::PrivateSub)
        RunPaneScript(ChatPane::Private, sub);
}

void TWndRoom::AppendLines(const ChatLines& lines)
{
    for (const ChatLine& line : lines)
        AppendMsg(line.pane, line.html);
}

QString TWndRoom::ComposeInputHtml() const
{
    // The leading colons pick the free function; without them the name would mean this method,
    // which takes no arguments.
    return chatInput ? ::ComposeInputHtml(chatInput->document(), inputFont) : QString();
}

void TWndRoom::ShowUserEnter(const tagMemberInfo& member)
{
    // One snapshot of the settings serves both the lines and the animation check.
    const ChatEnv env = ChatEnv::Current(roomid);
    AppendLines(EnterLines(member, env));
    // A car's entrance animation (crowned members show their crown line only).
    if (member.siege != 1 && member.siege != 2 && member.carid >= 1 && !env.shieldSceneFlash) {
        // The lines are already out, so a missing effect file costs only the animation. A member
        // with siege 0 and carid 3 gets one if the file exists and scene flashes are not shielded;
        // with carid 0 there is none.
        const QString effect = TDataWork::GetInstance()->GetCarEffectPath(member.carid);
        if (!effect.isEmpty() && QFileInfo::exists(effect))
            Animations()->Play(effect);
    }
}

void TWndRoom::ShowPrivateMicNotice(int userid, int micType)
{
    const QString line = PrivateMicNoticeLine(userid, micType, ChatEnv::Current(roomid));
    // An empty line means there is nothing to say for this microphone type or these settings.
    if (!line.isEmpty())
        AppendMsg(ChatPane::Private, line);
}
