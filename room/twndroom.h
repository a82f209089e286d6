#pragma once
// TWndRoom: the window of one entered room. It ties the room window base to
// its room connection: the entry step (media login, member list, keep-alive,
// the wait for the chat pages and the opening lines), the rights check, the
// requests it sends, the chat lines it composes and the events of the room.
// GUI thread only.

#include "room/chatlines.h"
#include "room/tuiroom.h"

#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <string>

class AnimationQueue;
class Dialog_VideoLink;
class HttpClient;
class TPrivateVideo;
class dialog_group_gift;
class dialog_web;
class QTimer;
struct tagMemberInfo;

class TWndRoom : public TUIRoom {
    Q_OBJECT
public:
    explicit TWndRoom(QWidget* parent = nullptr, Build build = Build::Whole);
    ~TWndRoom() override;

    // Called once by the main window, on the built window, after it made this
    // window the receiver of the room connection.
    void EnterRoom(int roomid, WorkHandler* connection);
    // Also ends what the room runs: its timers, its media and private videos.
    // The window itself may live on a little (see NestedLoop).
    bool ExitRoom() override;
    // True when the own member record holds the right; otherwise the refusal
    // line is written and false returned.
    bool CheckRight(int rightId);
    // How long a rejoin waits for the member list that answers it while the
    // link is up; then only the user's leave goes, nothing is closed or asked
    // on the list held, and the list is squared whenever it comes.
    static constexpr int kRejoinListLimitMs = 15000;
    static void SetRejoinListLimit(int ms);
    // How long a microphone the server gave back waits for its publish
    // authorisation before it is left and asked for afresh.
    static constexpr int kRestoreAuthWaitMs = 4000;
    static void SetRestoreAuthWait(int ms);
    // How long the user's leave waits for the server's answer before it is
    // settled by the list held or sent once more, and then no longer waited for.
    static constexpr int kLeaveAnswerMs = 5000;
    static void SetLeaveAnswerLimit(int ms);
    // A rejoin waits for its member list.
    bool RejoinListAwaited() const { return awaitingRejoinList; }
    // How often a rejoin's wait reached its limit.
    int RejoinListLimitsReached() const { return rejoinLimitsReached; }
    // The user's leave waits for the server's answer.
    bool LeaveAwaited() const;

    int OnMainEvent(int mainid, int slot) override;
    void OnButtonClicked(QObject* button, QString objectName) override;
    void AppendMsg(int pane, QString html) override;
    void OpenPrivateVideo(int userid, int micType) override;
    void CloseVideo(int userid, int micindex) override;

    // The HTML fragment of the chat input ("" for blanks only).
    QString ComposeInputHtml() const;
    void ShowUserEnter(const tagMemberInfo& member);
    void ShowPrivateMicNotice(int userid, int micType);
    // Request 9 from the chat input (Return, Enter or "btn_send").
    void Request_SendMsg();

    // Senders of the member menu, the video-link dialog and the settings
    // (twndroom_senders.cpp). runid names who acts: 0 for the user's own
    // microphone, the own user id when putting another member on or off.
    void Request_KickoutUserRoom(int userid);
    // Types 1 to 3 ask for any free public microphone, 11 and 12 for
    // themselves; other types send nothing.
    void Request_UpMic(int userid, int runid, int micType);
    void Request_DownMic(int userid, int runid);
    void Request_RequestLink(int toid);
    // type 1 agrees, 0 refuses the invitation of srcid for microphone index.
    // False when the answer cannot go now (the room may not act; the tip line
    // says why): the invitation stays to be answered. An automatic refusal
    // that cannot go is dropped without a word (true).
    bool Request_UserAgreeLink(int type, int srcid, int index, bool automatic = false);
    // Request 34 with the own new nickname (the settings dialog's profile page).
    void Request_UpdateNickname(QString nickname);

    // Owner actions on the platform's web server (twndroom_owner.cpp); success
    // is a tip line in the private pane.
    void AddBlacklist(int userid);
    void AddManager(int userid);

    // ---- members: RoomActions of the member list (twndroom_members.cpp) ----
    void Member_SetChatTarget(int userid, QString name) override;
    void Member_Refuse(QString textKey) override;
    void Member_OpenPrivateVideo(int userid, int micType) override;
    void Member_RequestLink(int toid) override;
    void Member_Kickout(int userid) override;
    void Member_AddManager(int userid) override;
    void Member_AddBlacklist(int userid) override;
    void Member_UpMic(int userid, int runid, int micType) override;
    void Member_DownMic(int userid, int runid) override;
    // The tool bar's composer (twndroom_toolbar.cpp): created on first use,
    // then set to the mode and shown.
    void ShowMessageDialog(int type) override;
    // Request 10 (mode 1, a room notice) or 11 (other modes, a speaker line).
    // False when the text may not be sent now (too long, see TextFits, or
    // while the room may not act, see UserRequest): nothing is sent and the
    // tip line says why; the caller keeps the text for the user to send
    // again. A line handed over before the loss was noticed cannot be known lost.
    bool Request_RoomNotify(int unused, QString text, int mode);
    // False, with the tip line that says why, for a text longer than the
    // wire's 1,023 bytes.
    bool TextFits(const QString& text);
    // Live video of the microphones (twndroom_video.cpp, twndroom_micevents.cpp).
    void OpenPublicVideo(int userid, int micindex);
    void OpenLinkVideo(int userid, int micindex);
    void ClosePrivateVideo(int userid);
    void UpdateMicState(int userid, int micindex);
    TPrivateVideo* FindPrivateVideo(int userid) const;
    Dialog_VideoLink* VideoLinkDialog() const { return videoLink; }
    // gifts (twndroom_gifts.cpp)
    // Request 12, at most 11 per second for the whole process; gift 1000
    // opens the group gift dialog instead.
    bool Request_TradeGift(int toid, int giftid, int count) override;
    void ShowTipLine(QString key) override;
    // The room's gift and car animations (at most three at once).
    AnimationQueue* Animations();
    dialog_group_gift* GroupGiftDialog() const { return groupGift; }
    // The animation players besides the base's windows.
    QList<QWidget*> ParentlessWindows() const override;

    // group gifts and red packets (twndroom_gifts.cpp)
    bool Request_GroupGift(QList<int> userids, int giftid, int quantity, bool anonymous) override;
    QList<int> RoomMemberIds() const override;
    bool Request_SendRedPacket(int total, int quantity, int isall) override;
    bool Request_RobRedPacket(int token) override;

public slots:
    void onNotifyZegoPublishResult(std::string streamID, bool success, int errorCode);
    void onNotifyZegoPublishRefused(std::string streamID);
    // The room's media lost its server (a line says so) or has it back.
    void onNotifyZegoRoomReconnecting(int mediaRoom, bool reconnecting);
    // The room's media login was refused or could not be made (a line says
    // why, once), or it succeeded again (twndroom_mediastate.cpp).
    void onNotifyZegoRoomLoginResult(int mediaRoom, bool success, int errorCode);
    // The own camera or microphone failed: a line says which.
    void onNotifyLocalDeviceFailed(int deviceType);

private:
    bool exited = false; // ExitRoom ended the media and the private videos
    using Handler = void (TWndRoom::*)(int slot);
    struct Route;
    static const Route* FindRoute(int mainid);

    void PageReadyStep();
    void KeepAliveStep();
    // After a rejoin (twndroom_rejoin.cpp): once the member list that answers
    // the join is whole, the room is made to show what the server holds.
    void SquareWhenListWhole();
    // The rejoin waits for a member list newer than `listsBefore`; its limit
    // counts from the latest reconnect.
    void AwaitRejoinList(uint64_t listsBefore);
    // Request 14 for the own user from the room itself (the rejoin's leave or
    // ask), apart from the user's own requests.
    void SendOwnMicRequest(int index);
    void SquareWithServer();
    // The room's connection is over (its rejoin refused, its reconnect given
    // up): its media end as on a leave and it shows the user on no
    // microphone (twndroom_over.cpp).
    void EndOverRoom();
    // Opens the video of a microphone the server says a member holds.
    void OpenHeldVideo(int userid, int micindex);
    // The microphone whose video the room shows for a member: 1 to 6 a panel
    // slot, 11 a private window, 0 none.
    int ShownMicOf(int userid) const;
    // Closes a video by the index it is shown on (CloseVideo's work once the
    // index is known); true when it closed.
    bool CloseShownVideo(int userid, int micindex);
    // The media bridge runs, waits to start or retries the member's stream.
    bool StreamKnown(int userid, int micindex) const;
    // An error reply (2) of link `link`, matched to the request it answers;
    // true when it answers the own microphone request without a failure to say.
    bool TakeMicAnswer(int code, uint32_t link);
    void NoteSuccess(int mainid, int slot);
    void OpenExistingVideos();
    void AppendLines(const ChatLines& lines);
    void QueueRequest(int type, const MsgData& request);
    void PostOwnerAction(const QString& url, const QVariantMap& form, const QString& successKey, int userid);

    // Handlers of the room's events (twndroom_events.cpp, twndroom_chat.cpp).
    void Response_ErrorInfo(int slot);
    void Response_NetWorkState(int slot);
    void Response_JoinRoom(int slot);
    void Response_JoinRoomFail(int slot);
    void Response_OneMemberInRoom(int slot);
    void Response_MemberList(int slot);
    void Response_KickoutUserRoom(int slot);
    void Response_OneUserExitRoom(int slot);
    void Response_UpdateGold(int slot);
    void Response_UserChatMsg(int slot);
    void Response_NotifyMessage(int slot);
    void Response_ForwardMessage(int slot);
    void Response_RoomMessage(int slot);
    // Member list events (twndroom_members.cpp).
    void Response_UpdateSiege(int slot);
    void Response_UpdateLevel(int slot);
    void Response_UserMicStatus(int slot);
    void Response_CdnPublishAuth(int slot);
    void Response_RequestLink(int slot);
    void Response_UserAgreeLink(int slot);
    TPrivateVideo* PrivateVideoBridge(int userid, int micindex);
    bool CloseVideoBridge(int userid, int micindex);
    void PlacePrivateVideo(TPrivateVideo* video);
    void ShowOwnMicOn();
    // The user on no microphone: member list, record and button.
    void ShowOwnMicOff();
    void ClosePrivateVideos();
    // gifts
    void Response_TradeGift(int slot);
    void Response_GiftLottery(int slot);
    void Response_SendRedpacket(int slot);
    void Response_RobRedPacket(int slot);
    void Response_ListRedPacket(int slot);

    QTimer* keepAliveTimer = nullptr;
    QTimer* pageReadyTimer = nullptr;
    int pageReadyTicks = 0;
    bool mediaAway = false; // the line that the media server went away was written
    // A rejoin waits for the member list that answers it: the list count when
    // the join was asked for, and the limit of the wait.
    bool awaitingRejoinList = false;
    uint64_t rejoinListBase = 0;
    QTimer* rejoinListLimit = nullptr;
    QTimer* restoreWait = nullptr;
    // The restore of a microphone given back without its authorisation
    // (OwnMic::Restore): its wait, its fresh request, its failure said.
    void AwaitRestoreAuth(int micindex);
    void RestoreWaitEnded();
    void AskRestored();
    void RestoreFailed();
    // The user's leave waits a bound for its answer (OwnLeaveSent), then is
    // settled by the list held or sent once more (leaveResent), then no
    // longer waited for.
    QTimer* leaveWait = nullptr;
    // The square left a microphone the user did not choose: its end is not said.
    bool unchosenLeave = false;
    bool leaveResent = false;
    void OwnLeaveSent() override;
    void LeaveWaitEnded();
    int rejoinLimitsReached = 0;
    // Members whose private window the user closed while they stay on that
    // microphone: not opened by itself again.
    QSet<int> userClosedWindows;
    // Members whose video the square of a rejoin opens again on the same
    // microphone (only its stream was gone): no lines, the own mute kept.
    QSet<int> quietReopens;
    bool mediaRefused = false; // the line that the media login failed was written
    QPointer<HttpClient> roomBatch;
    dialog_web* profilePage = nullptr;
    Dialog_VideoLink* videoLink = nullptr;
    // gifts
    dialog_group_gift* groupGift = nullptr;
    AnimationQueue* animations = nullptr;
};
