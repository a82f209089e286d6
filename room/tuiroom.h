#pragma once
// TUIRoom: the base of the room window. It builds the room from the form
// "wndroom" with its panels (public video panels, the four chat panes, the
// runway, the member list, the gift panel, the speaker pane and the member
// card) and holds what does not depend on the chat protocol: delivery of posted
// events to OnMainEvent, the chat input with its font, the chat target list,
// the chat pages' links, the own balances, skin changes, the member list and
// leaving. TWndRoom adds everything that talks to the room connection.
// The window is built whole in its constructor, or in turns of the event loop
// (Build::InTurns): the form at once, each group of panels in a turn of its
// own (TurnQueue), so that no one turn holds up the GUI thread for the whole
// build.
// GUI thread only.

#include "connection/workhandler.h"
#include "core/mainevent.h"
#include "core/msgdata.h"
#include "room/chatcompose.h"
#include "room/chatview.h"
#include "room/ownmic.h"
#include "room/requestledger.h"
#include "roomfeatures/roomactions.h"
#include "ui/uimanage.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVector>
#include <QWebEnginePage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HeapRelease;
class QSplitter;
class TDialog_Message;
class TEmojiWidget;
class TSpeakSlider;
class dialog_web;
class QTextEdit;
class QTimer;
class TMemberInfoPanel;
class TPanelRunWay;
class TPrivateVideo;
class TPublicVideo;
class TUIGift;
class TUIMember;
class TUISpeak;
class TWebPanel;
class UIShowWin;
class RedPacketDialogs;
class dialog_room_mgr;
struct tagMemberInfo;

class TUIRoom : public QWidget, public RoomActions {
    Q_OBJECT
public:
    enum class Build { Whole, InTurns };
    explicit TUIRoom(QWidget* parent = nullptr, Build build = Build::Whole);
    ~TUIRoom() override;

    // False while a window built in turns still has steps to take. Main
    // events that reach it meanwhile wait, and are handled in their order
    // right after the WhenBuilt calls.
    bool IsBuilt() const { return !building; }
    // Calls `then` once the window is built: at once when it is, else in the
    // turn after the build's last step.
    void WhenBuilt(std::function<void()> then);

    virtual int OnMainEvent(int code, int slot);
    virtual void OnButtonClicked(QObject* sender, QString name);
    virtual void AppendMsg(int pane, QString html);
    virtual void OpenPrivateVideo(int userId, int micType) = 0;
    virtual void CloseVideo(int userId, int micIndex) = 0;

    // True for 0 (everybody) and for a member of the connection's list.
    bool IsUserInRoom(int userId) const;
    // May a room action the user starts go to the server now? While the
    // room's connection is known down nothing would reach it (a request
    // the socket cannot take is lost), so the action is refused with one tip
    // line that says the state: being restored, or lost for good once the
    // reconnect gave up (leaving and entering again is the way back).
    // Nothing is kept to be sent later; the caller keeps what the user
    // entered. True without a connection: the senders then send nothing, as
    // before.
    bool MayAct();
    // The one gate of the requests the user starts: refused (false) while the
    // room may not act (MayAct), else `then`, the sender's checks that need
    // the room up (they write their own refusal and return false), else
    // queued. The room's own traffic (keep-alive, a rejoin's leave or ask)
    // goes around it.
    bool UserRequest(int type, const MsgData& request, const std::function<bool()>& then = {});
    // The refusal MayAct would write now ("" when the room may act).
    QString NetRefusal() const;
    // Makes a user the chat and gift target (see the member list and links).
    void SetChatTarget(int userId, QString name, bool mustBeListed);
    // The target's user id as text, "0" for everybody, "" when none.
    QString GetChatTargetText() const;
    // A member's new nickname in the chat target and gift recipient boxes;
    // the own one is also announced (notifyOwnNicknameChanged).
    void RenameMember(int userId, const QString& nickname);
    // Copies the connection's member list into the member panel; an empty
    // list keeps what is shown.
    void LoadMemberList();
    // Leaving: room id 0 in the app context, no reconnect of the closing
    // socket, and the connection let go of (the main window frees it next).
    virtual bool ExitRoom();
    // Deletes a window that was left in turns (TurnQueue): its chat views,
    // then its member list's rows, then the window itself once no nested
    // loop runs (NestedLoop), so that no one turn holds up the GUI thread
    // for the whole teardown.
    void DeleteInTurns();
    // Ends what the room has open on the screen: its dialogs and boxes are
    // rejected, its menus and other windows closed, so that their loops
    // return (to code that finds the room closed) and nothing of the room is
    // left over the hall.
    void EndOwnWindows();
    // The windows the room made without a parent that are open or may be.
    virtual QList<QWidget*> ParentlessWindows() const;
    // The room manager of the user's own room (tuiroom_roommgr.cpp); nothing
    // for other rooms.
    void OpenRoomManager();
    void ResizeSpeakPanel(bool expanded) override;
    void SetVideosVisible(bool visible);
    // Shows the own balances from the app context's member table.
    void UpdateGold();
    // Applies the input font to the chat input and stores it in user.cfg.
    void ApplyInputFont();
    static void ApplySkinButtonStyle(QWidget* button);
    // The microphone menu of "btndownmic" (tuiroom_micmenu.cpp): its items are
    // enabled from the own mic state and rights 15 to 17.
    void ShowMicMenu(QWidget* button);
    void OnMicMenuAction(QString key);
    // Request 14 for the own user: -1 any public, 11 private, 12 secret, 0 leave.
    // A leave while the room's connection is down holds at once (LeaveMicWhileDown).
    void Request_Mic(int index);
    // The own user's microphone in the connection's member list, 0 none.
    int OwnListedMic() const;
    // A member's microphone in the connection's member list (0 none), -1
    // for one not listed.
    int ListedMicOf(int userid) const;
    int MemberMic(int userid) const override;
    void LeaveMicWhileDown();
    // The private video window's close: the own user leaves the microphone.
    void RequestVideoClose();
    // Request 31: a link text forwarded to a member (0: the whole room).
    void Request_ForwardMessage(int toid, QString text);
    // The forwarded acknowledgement lines (private pane).
    void ShowLuckyInfoLine(int senderId, QString payload);
    void ShowThanksLine(int senderId, QString payload);
    void ShowWelcomeLine(int senderId, QString payload);

    // The chat tool bar and bottom bar (tuiroom_toolbar.cpp).
    // The picker of the chat input, placed over the chat panel.
    void ShowEmojiPicker(QWidget* button);
    // The colour-word menu; its bottom meets the button's top.
    void ShowFlowerMenu(QWidget* button);
    // Request 9 of a colour word to the chat target (never whispered).
    void SendFlower(QString key);
    // Request 9 with two dice faces.
    void SendDice();
    // Opens the volume slider; a button given also mutes or unmutes all played sound.
    void ShowSpeakSlider(QWidget* button);
    // The web page of a tool-bar button (recharge, ranking, garage, games);
    // false for any other name.
    bool OpenToolPage(const QString& button);
    // The address a tool-bar button's page opens ("" for any other name).
    QString ToolPageUrl(const QString& button) const;
    TEmojiWidget* EmojiPicker() const { return emojiPicker; }
    TSpeakSlider* SpeakSlider() const { return speakSlider; }
    TDialog_Message* MessageDialog() const { return messageDialog; }
    dialog_web* ToolPage(const QString& button) const { return toolPages.value(button); }
    // gifts (tuiroom_gifts.cpp)
    // The lucky-gift win display over the room, created on first use.
    void ShowWinPanel(int multiple);
    UIShowWin* WinPanel() const { return winPanel; }
    TPanelRunWay* Runway() const { return runway; }
    // red packets: the results of a packet the user grabbed, else the grab
    // dialog (the first argument is not read).
    void OpenRedPacket(int userid, int token);
    void ShowRedPacketSender();
    RedPacketDialogs* RedPackets() const { return redPackets; }
    // The points exchange, created on first use and deleted with the room.
    void ShowExchange();

    int RoomId() const { return roomid; }
    // The member-list generation of the connection that the member panel
    // shows (the room handled that list); none before the first.
    std::optional<uint64_t> ShownMemberList() const { return loadedMemberList; }
    // The own microphone in this room.
    mic::OwnMic& OwnMicState() { return ownMic; }
    WorkHandler* Connection() const { return work; }
    TUIMember* MemberPanel() const { return memberPanel; }
    TUIGift* GiftPanel() const { return giftPanel; }
    TUISpeak* SpeakPane() const { return speakPane; }
    QTextEdit* ChatInput() const { return chatInput; }
    const InputFont& CurrentInputFont() const { return inputFont; }
    uimanage& Form() { return form; }
    // All four chat pages have finished loading (at least once).
    bool PagesLoaded() const;
    // The page that shows a chat pane (null when there is none).
    UIWebBase* PaneView(int pane) const;
    // Times the heap was given back after a burst of chat lines.
    int HeapReleasesAfterLines() const;

signals:
    void notifyFlashWindow(bool isFlash);
    // The own user was renamed (message 34): the main window's room header shows it.
    void notifyOwnNicknameChanged(QString nickname);

public slots:
    // A link the chat pages refused: the switch links and the link commands.
    void OnWebLink(QString strParam);
    void UpdateSkin();
    void receiveUpdateGlod(QString message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // The link commands other than the sub-screen switches.
    void OnWebLinkCommand(const QString& command, const QString& link);
    // Takes (or peeks) the record of the event being handled from the connection.
    bool TakeRecord(int slot, MsgData& out, bool peek = false);
    // Runs a script on a pane's page (see AppendMsg). Scripts are gathered
    // and sent to each page together, at most once per flush period, so a
    // burst of lines costs one call into the page, not one per line; each
    // page still runs them in call order. A page has at most two calls under
    // way (one it runs, one waiting): until it has run the older, what
    // follows gathers into the next, so a page that falls behind gets fewer,
    // larger calls instead of a queue.
    void RunPaneScript(int pane, const QString& script);

    uimanage form;
    int roomid = 0;
    // Owned by the main window (or a test); reads as null once it is gone.
    WorkHandlerRef work;
    // When the room said its connection lost for good (the time and state of
    // that line); empty while it is up or being restored.
    QString connectionLost;
    // The room is over (EndOverRoom ended its media): nothing opens again,
    // and the user is on no microphone whatever the connection's last list.
    bool roomOver = false;
    TUIMember* memberPanel = nullptr;
    TUIGift* giftPanel = nullptr;
    TUISpeak* speakPane = nullptr;
    TPanelRunWay* runway = nullptr;
    UIShowWin* winPanel = nullptr; // gifts
    RedPacketDialogs* redPackets = nullptr; // red packets: a child, deletes its dialogs with the room
    // Public sub-screen, public chat, private sub-screen; the private chat is the panel.
    ChatViewHolder publicSub;
    ChatViewHolder publicChat;
    ChatViewHolder privateSub;
    TWebPanel* privateChat = nullptr;
    bool publicChatLoaded = false;
    bool publicSubLoaded = false;
    bool privateSubLoaded = false;
    bool privateChatLoaded = true;
    QSplitter* publicColumn = nullptr;
    QSplitter* privateColumn = nullptr;
    InputFont inputFont;
    TMemberInfoPanel* memberCard = nullptr;
    QTextEdit* chatInput = nullptr;
    bool speakerMuted = false;
    QList<TPublicVideo*> publicVideos;
    // Floating private video windows (parented to the main window, so guarded).
    QList<QPointer<TPrivateVideo>> privateVideos;
    // The member-list generation of the connection that the member panel shows.
    std::optional<uint64_t> loadedMemberList;
    mic::OwnMic ownMic;
    // The requests sent on the present link that an error answer (2) may
    // answer, oldest first.
    RequestLedger answers;
    // Request `request` of `type` went out now on the present link; answers
    // come on the link they went out on.
    void NoteAnswerable(int type, const MsgData& request);
    // The user's leave went out on the present link.
    virtual void OwnLeaveSent() {}
    // A request for the own microphone went out on the present link and waits
    // for its answer.
    bool OwnRequestOnLink() const;
    // The link the connection is on now (0 without one).
    uint32_t LinkNow() const;
    // Sequence number of the event now in OnMainEvent (0 outside of one).
    uint64_t currentSeq = 0;
    // Pane scripts waiting for the next flush, one entry per page.
    struct PendingScripts {
        QPointer<QWebEnginePage> page;
        QString text;
    };
    QVector<PendingScripts> pendingScripts;
    // Chat pages whose load has ended; a script for a pane page still loading
    // waits for it (run earlier, its line would be lost).
    QVector<const QWebEnginePage*> readyPages;
    QTimer* scriptFlush = nullptr;
    QElapsedTimer sinceFlush;
    // Lines pouring in leave the client's heap full of freed script text and
    // records; once they stop, it is given back.
    HeapRelease* linesRelease = nullptr;
    // The calls under way, oldest first: their page and since when. A call
    // not answered within kScriptAnswerWaitMs no longer holds the next back.
    struct ScriptUnderWay {
        const QWebEnginePage* page;
        QElapsedTimer since;
    };
    QVector<ScriptUnderWay> scriptsUnderWay;
    bool ScriptUnderWayOn(const QWebEnginePage* page);
    void ScriptAnswered(const QWebEnginePage* page);
    // The pages' answers reach the room only while this lives; it goes first
    // when the room is destroyed.
    std::shared_ptr<bool> scriptAnswers = std::make_shared<bool>(true);
    bool building = false;
    size_t buildStep = 0;
    std::vector<std::function<void()>> whenBuilt;
    std::vector<MainEventRecord> heldEvents;
    int attachedViews = 0;
    bool viewsScheduled = false;
    // Room management: the owner's dialog, made on first use without a
    // parent and freed with this window.
    std::unique_ptr<dialog_room_mgr> roomManager;
    // Tool-bar windows made without a parent; deleted with the room.
    TEmojiWidget* emojiPicker = nullptr;
    TSpeakSlider* speakSlider = nullptr;
    TDialog_Message* messageDialog = nullptr;
    // Tool-bar pages by button name (children of the room).
    QHash<QString, dialog_web*> toolPages;

private:
    void InitCtrl();
    // The build's steps, in order; each of the later ones is a turn of its own.
    void BuildForm();
    void BuildCentre();
    void BuildControls();
    void NextBuildStep();
    void FinishBuild();
    // Deletes the chat views and their pages (the speaker pane's goes with it).
    void ReleaseChatViews();
    void HandleMainEvent(const MainEventRecord& record);
    void InitWebArea();
    // Puts the next chat view in place (see ChatViewHolder); started when
    // the room is first shown.
    void AttachNextChatView();
    void FlushPaneScripts();
    bool PageReady(const QWebEnginePage* page) const;
    void OnPageLoaded(const QWebEnginePage* page);
    void CreateChatView(int kind, ChatViewHolder& holder, const QString& file);
    void InitRightPanel();
    // gifts: the runway replays the stored lottery announcement.
    void ReplayLottery();
    void InitInput();
    void OnSelectButton(QObject* sender, QString name, bool selected);
    void ToggleFontPanel();
    void PlaceMemberCard(bool show, const tagMemberInfo& info, int x, int y);
    void SetSubScreenShown(bool publicColumnSwitch, bool shown);
    QString SplitterStyle() const;
};
