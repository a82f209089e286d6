/*
 * Builds a chat room's window from a named form, passes connection events to it and takes it down
 * again. The form, centre, right column and controls are built in that order, either at once or
 * one step per turn; until the last step is done, callbacks and main events are held, and
 * FinishBuild replays them. HandleMainEvent compares an event's source with the connection in work
 * before OnMainEvent sees it. ExitRoom drops work, after which the methods that need a connection
 * return early. DeleteInTurns spreads the destruction over later turns.
 */
#include "room/tuiroom.h"

#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/mainevent.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "media/cavzego.h"
#include "media/tprivatevideo.h"
#include "media/tpublicvideo.h"
#include "room/chatlines.h"
#include "room/redpacketdialogs.h"
#include "room/tdialog_message.h"
#include "room/temojiwidget.h"
#include "room/tspeakslider.h"
#include "room/tpanelrunway.h"
#include "room/tuispeak.h"
#include "room/twebpanel.h"
#include "roomfeatures/dialog_room_mgr.h"
#include "roomfeatures/tmemberinfopanel.h"
#include "roomfeatures/tuigift.h"
#include "roomfeatures/tuimember.h"
#include "ui/nestedloop.h"
#include "ui/turnqueue.h"
#include "ui/uibutton.h"
#include "ui/uicombobox.h"
#include "ui/uicomboboxlist.h"
#include "ui/uiselectbutton.h"
#include "ui/uiwidget.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QWebEngineView>

#include <iterator>

namespace {
constexpr int kMemberCardWidth = 200;
constexpr int kMemberCardHeight = 110;

using BuildStep = void (TUIRoom::*)();
} // namespace

// With Build::InTurns the constructor returns with just the form in place: the panels, input and
// member card don't exist yet. Code that needs them has to go through WhenBuilt.
TUIRoom::TUIRoom(QWidget* parent, Build build) : QWidget(parent)
{
    building = build == Build::InTurns;
    if (!building) {
        InitCtrl();
        return;
    }
    BuildForm();
    TurnQueue::Post(this, [this] { NextBuildStep(); });
}

TUIRoom::~TUIRoom()
{
    scriptAnswers.reset(); // a page deleted below may still answer its last call
    // Windows of the tool bar that have no parent go first: none outlives the room.
    delete messageDialog;
    messageDialog = nullptr;
    delete emojiPicker;
    emojiPicker = nullptr;
    delete speakSlider;
    speakSlider = nullptr;
    ReleaseChatViews();
    delete giftPanel;
    giftPanel = nullptr;
    delete speakPane;
    speakPane = nullptr;
    // Drops pointers and deletes nothing: the panels are children of the room and go with it in
    // QWidget's destructor.
    publicVideos.clear();
}

// Can run twice for one room, from DeleteInTurns and again from the destructor, so what it
// releases must be left in a state that bears a second call. That is why privateChat is set to
// null after the delete.
void TUIRoom::ReleaseChatViews()
{
    scriptAnswers.reset(); // a page deleted below may still answer its last call
    // Views go before their pages, the private panel last (it tears down its own view).
    DestroyChatViewHolder(publicSub);
    DestroyChatViewHolder(publicChat);
    DestroyChatViewHolder(privateSub);
    delete privateChat;
    privateChat = nullptr;
}

// Closes the room's windows now, then releases the views, empties the member list and deletes the
// room in separate posted turns, so that no single turn does all the work. Each turn asks again
// for a nested loop, since one may have started or ended in between. The caller must not use the
// room afterwards.
void TUIRoom::DeleteInTurns()
{
    EndOwnWindows();
    TurnQueue::Post(this, [this] {
        // A nested loop may be a view's own menu: the views then wait for the window.
        if (NestedLoop::Running() == 0)
            ReleaseChatViews();
        // The member list's rows go before the panels that show them (a
        // nested loop may be a row's menu).
        TurnQueue::Post(this, [this] {
            if (memberPanel && NestedLoop::Running() == 0)
                memberPanel->ClearAll();
        });
        TurnQueue::Post(this, [this] {
            if (NestedLoop::Running() == 0)
                delete this;
            else
                NestedLoop::DeleteWhenIdle(this);
        });
    });
}

void TUIRoom::EndOwnWindows()
{
    // The room's children, and the windows it made without a parent with theirs.
    const QList<QWidget*> roots = ParentlessWindows() << this;
    // Walks up the parent chain, so a window opened from the message dialog counts as the room's
    // although the room itself is not among its ancestors.
    const auto owned = [&roots](QWidget* window) {
        for (QWidget* at = window; at; at = at->parentWidget())
            if (roots.contains(at))
                return true;
        return false;
    };
    QList<QPointer<QWidget>> shown;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && owned(window))
            shown.append(window);
    // Closing one may close or delete another.
    for (const QPointer<QWidget>& window : qAsConst(shown)) {
        if (!window || !window->isVisible())
            continue;
        // reject() ends a running exec() with Rejected, so the code waiting on the dialog
        // continues as after a cancel.
        if (auto* dialog = qobject_cast<QDialog*>(window.data()))
            dialog->reject();
        else
            window->close();
    }
}

QList<QWidget*> TUIRoom::ParentlessWindows() const
{
    QList<QWidget*> windows;
    if (messageDialog)
        windows.append(messageDialog);
    if (speakSlider)
        windows.append(speakSlider);
    if (roomManager)
        windows.append(roomManager.get());
    if (redPackets)
        windows += redPackets->Windows();
    return windows;
}

// BuildControls comes last because it adjusts the member panel and its UpdateSkin call styles what
// the earlier steps made.
void TUIRoom::InitCtrl()
{
    BuildForm();
    BuildCentre();
    InitRightPanel();
    BuildControls();
}

void TUIRoom::NextBuildStep()
{
    // What follows the form, in the order the whole build runs it.
    static const BuildStep steps[] = {&TUIRoom::BuildCentre, &TUIRoom::InitRightPanel, &TUIRoom::BuildControls};
    (this->*steps[buildStep++])();
    // The calls waiting for the build and the held events take a turn of their own too.
    if (buildStep < std::size(steps))
        TurnQueue::Post(this, [this] { NextBuildStep(); });
    else
        TurnQueue::Post(this, [this] { FinishBuild(); });
}

void TUIRoom::FinishBuild()
{
    // Cleared first, so that a callback calling WhenBuilt runs its function at once and replayed
    // events are handled instead of being held again.
    building = false;
    const QPointer<TUIRoom> alive(this);
    // std::exchange moves the list out of the room, so the loop runs over its own copy: it stays
    // valid if a callback deletes the room, and nothing can append to it meanwhile. Callbacks run
    // before the held events, which may rely on what they set up.
    for (const std::function<void()>& then : std::exchange(whenBuilt, {})) {
        then();
        if (!alive)
            return;
    }
    for (const MainEventRecord& record : std::exchange(heldEvents, {})) {
        HandleMainEvent(record);
        if (!alive)
            return;
    }
}

// Runs the function before returning when the room is complete, otherwise stores it for
// FinishBuild. Callers can't assume either timing, and whatever the function captures must live
// until then.
void TUIRoom::WhenBuilt(std::function<void()> then)
{
    if (building)
        whenBuilt.push_back(std::move(then));
    else
        then();
}

void TUIRoom::BuildForm()
{
    CLogger* log = CLogger::GetInstance();
    BuildNamedForm(form, QStringLiteral("wndroom"), this);
    form.resourceRoot = TDataWork::GetSystemPath();
    log->LogInfo("room init ctrl start");
    std::vector<UIButton*> uiButtons;
    form.GetUIButtons(uiButtons);
    // These buttons and the plain push buttons connected in BuildControls end in the same handler,
    // which is given the button and its name.
    for (UIButton* button : uiButtons)
        connect(button, &UIButton::buttonclicked, this, &TUIRoom::OnButtonClicked);

    log->LogInfo("room init ctrl start update gold");
    UpdateGold();
    log->LogInfo("room init ctrl end update gold");
}

void TUIRoom::BuildCentre()
{
    CLogger* log = CLogger::GetInstance();

    // A form without this box gets no public video panels; publicVideos then stays empty and the
    // loops over it do nothing.
    if (auto* left = qobject_cast<QBoxLayout*>(form.FindWidget(QStringLiteral("leftvideo")))) {
        for (int i = 0; i < 3; ++i) {
            auto* panel = new TPublicVideo(this);
            // Up to its size, never a minimum that would keep the room from shrinking.
            panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
            // A starting width; resizeEvent replaces it with one computed from the room's height.
            panel->setFixedWidth(262);
            // The target must be listed, so a click on a tile whose user is not in the member list
            // changes nothing.
            panel->SetClickHandler([this](int userid) {
                SetChatTarget(userid, TDataWork::GetInstance()->GetMemberNickname(userid), true);
            });
            left->addWidget(panel, 1);
            publicVideos.append(panel);
        }
        left->addStretch();
    }

    log->LogInfo("room init ctrl start create web");
    InitWebArea();
    if (auto* strip = qobject_cast<QWidget*>(form.FindWidget(QStringLiteral("runway_web")))) {
        runway = new TPanelRunWay(strip);
        if (strip->layout())
            strip->layout()->addWidget(runway);
        // Comes after the runway is created, because a replayed announcement needs a strip to
        // appear in.
        ReplayLottery();
    }
    log->LogInfo("room init ctrl end create web");
}

void TUIRoom::BuildControls()
{
    CLogger* log = CLogger::GetInstance();
    log->LogInfo("room init ctrl start font initctrl");
    for (const char* name : {"btn_chat_font", "btn_font_bold", "btn_font_italic", "btn_font_underline", "btnMic",
                             "btnSpeak"}) {
        if (auto* button = qobject_cast<UISelectButton*>(form.FindWidget(QLatin1String(name))))
            connect(button, &UISelectButton::ButtonClicked, this, &TUIRoom::OnSelectButton);
    }
    // The microphone button shows the bridge's one microphone state, also when
    // the own video tile's sound button changed it.
    if (auto* mic = qobject_cast<UISelectButton*>(form.FindWidget(QStringLiteral("btnMic")))) {
        connect(CAVZego::GetInstance(), &CAVZego::NotifyMicrophoneMuted, mic, &UISelectButton::SetSelected);
    }
    log->LogInfo("room init ctrl start mic button");
    std::vector<QPushButton*> buttons;
    form.GetButtons(buttons);
    for (QPushButton* button : buttons)
        connect(button, &QPushButton::clicked, this, [this, button] { OnButtonClicked(button, button->objectName()); });

    if (auto* target = qobject_cast<UIComboBox*>(form.FindWidget(QStringLiteral("char_touser")))) {
        // Id 0 is the entry for everyone, and IsUserInRoom accepts it as present. SetChatTarget
        // refuses ids of 0 and below, so it can't add a second such row, but the users it inserts
        // at the top push this one down.
        target->List()->AddRow({QStringLiteral("0"), GetText(QStringLiteral("user_all"))});
        target->SetCurrentRow(0);
        target->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #A9A9A9; }"));
    }
    InitInput();

    memberCard = new TMemberInfoPanel(this);
    memberCard->setFixedSize(kMemberCardWidth, kMemberCardHeight);
    if (memberPanel)
        memberPanel->setMinimumHeight(28);
    UpdateSkin();
    log->LogInfo("room init ctrl initctrl finish");
}

// Returns early when the form has no right column with a layout. The member, gift and speak panels
// then stay null, which is why their users test for null first.
void TUIRoom::InitRightPanel()
{
    auto* right = qobject_cast<UIWidget*>(form.FindWidget(QStringLiteral("rightpanel")));
    if (!right || !right->GetLayout())
        return;
    memberPanel = new TUIMember(this, this);
    giftPanel = new TUIGift(this, this);
    speakPane = new TUISpeak(this);
    giftPanel->setFixedHeight(245);
    speakPane->setFixedHeight(205);
    right->AddWidget(memberPanel);
    right->AddWidget(giftPanel);
    right->AddWidget(speakPane);
    connect(memberPanel, &TUIMember::movepanel, this,
            [this](bool show, tagMemberInfo info, int x, int y) { PlaceMemberCard(show, info, x, y); });
    std::vector<std::string> order;
    TDataWork::GetInstance()->GetGiftTables(nullptr, nullptr, &order);
    for (const std::string& category : order)
        giftPanel->AddCategoryButton(0, QString::fromStdString(category));
}

// Works in global coordinates. With a column at x = 1700 that is 220 wide, the card would start at
// 1920; on a screen 1920 wide its 200 pixels don't fit, so it goes to 1700 - 200 = 1500. The x
// passed in counts just when the form has no right column.
void TUIRoom::PlaceMemberCard(bool show, const tagMemberInfo& info, int x, int y)
{
    if (!show) {
        memberCard->hide();
        return;
    }
    int left = x;
    if (auto* right = qobject_cast<QWidget*>(form.FindWidget(QStringLiteral("rightpanel")))) {
        const QPoint corner = right->mapToGlobal(QPoint(0, 0));
        left = corner.x() + right->width();
        // Right of the column, or left of it when the card would pass the
        // screen's right edge (a card ending on that edge still fits).
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        if (screen && left + memberCard->width() > available.x() + available.width())
            left = corner.x() - memberCard->width();
    }
    // The card is a window of its own: global coordinates.
    memberCard->move(memberCard->isWindow() ? QPoint(left, y - 28) : mapFromGlobal(QPoint(left, y - 28)));
    memberCard->SetInfo(info);
}

int TUIRoom::OnMainEvent(int, int)
{
    return 0;
}

void TUIRoom::AppendMsg(int, QString) {}

void TUIRoom::customEvent(QEvent* event)
{
    QWidget::customEvent(event);
    auto* ev = AsMainEvent(event);
    if (!ev)
        return;
    // The fields are copied into a record because Qt deletes the event after delivery, while the
    // record may have to wait in heldEvents until the build is done.
    HandleMainEvent({ev->code, ev->slot, ev->source, ev->seq});
}

// The source is compared when the event is handled, not when it arrives. An event held during the
// build is therefore dropped if its connection was given up in the meantime.
void TUIRoom::HandleMainEvent(const MainEventRecord& record)
{
    if (building) {
        heldEvents.push_back(record);
        return;
    }
    // An event of a connection this room no longer holds (it was left, and the
    // connection freed) is dropped before anything touches a store.
    if (!work || record.source != work->Serial()) {
        CLogger::GetInstance()->LogInfo("room event code:%d slot:%d dropped: source %d is not held", record.code,
                                        record.slot, record.source);
        return;
    }
    // Set just for the duration of OnMainEvent, so that TakeRecord can ask for the response
    // belonging to this event.
    currentSeq = record.seq;
    OnMainEvent(record.code, record.slot);
    currentSeq = 0;
}

// Returns false when there is no connection. Outside the handling of an event currentSeq is 0, and
// that is what the connection is then given.
bool TUIRoom::TakeRecord(int slot, MsgData& out, bool peek)
{
    if (!work)
        return false;
    return peek ? work->PeekResponse(slot, out, currentSeq) : work->TakeResponse(slot, out, currentSeq);
}

bool TUIRoom::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == chatInput && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnButtonClicked(nullptr, QStringLiteral("btn_send"));
            // Returning true keeps the key from the text box, which would otherwise insert a line
            // break. Modifiers aren't looked at, so Shift+Enter sends as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TUIRoom::IsUserInRoom(int userId) const
{
    if (userId == 0)
        return true;
    if (!work)
        return false;
    tagMemberInfo found(-1); // left as it is when the member is not listed
    work->FindMember(userId, &found);
    return found.userid == userId;
}

// An empty result means the user may act. It is also empty without a connection, so callers that
// need one must test work themselves.
QString TUIRoom::NetRefusal() const
{
    if (!work)
        return {};
    // A refused rejoin stopped the connection for good, up as it may read.
    if (!connectionLost.isEmpty())
        return TipLine(QStringLiteral("network_disabled"), {connectionLost});
    if (work->IsNetUp())
        return {};
    return connectionLost.isEmpty() ? TipLine(QStringLiteral("network_reconnect"))
                                    : TipLine(QStringLiteral("network_disabled"), {connectionLost});
}

bool TUIRoom::MayAct()
{
    const QString refusal = NetRefusal();
    if (refusal.isEmpty())
        return true;
    AppendMsg(ChatPane::Private, refusal);
    return false;
}

// Returns false just when the network state refuses the action. True doesn't prove that anything
// was sent: it is also returned when then() declined or there is no connection. then() runs after
// the network check and before the request is queued, so declining leaves nothing behind.
bool TUIRoom::UserRequest(int type, const MsgData& request, const std::function<bool()>& then)
{
    if (!MayAct())
        return false;
    if (then && !then())
        return true; // refused by the sender's own check, which said why
    if (work) {
        work->AddRequest(type, request);
        // Asked again because then() ran since the first check, and the connection may have gone
        // down meanwhile.
        if (work->IsNetUp())
            NoteAnswerable(type, request);
    }
    return true;
}

// Points both the target box and the gift panel at a user. With mustBeListed, a user the member
// panel can't select leaves both unchanged; without it, an unknown user gets a new row at the top.
// A row found by its id is selected as it is, keeping the name it already shows.
void TUIRoom::SetChatTarget(int userId, QString name, bool mustBeListed)
{
    if (userId <= 0)
        return;
    if (mustBeListed && (!memberPanel || !memberPanel->SelectUser(userId)))
        return;
    if (auto* target = qobject_cast<UIComboBox*>(form.FindWidget(QStringLiteral("char_touser")))) {
        const std::vector<QStringList> rows = target->GetAllRows();
        int found = -1;
        for (size_t row = 0; row < rows.size(); ++row) {
            if (!rows[row].isEmpty() && rows[row].first().toInt() == userId) {
                found = int(row);
                break;
            }
        }
        if (found >= 0) {
            target->SelectRow(found);
        } else {
            target->List()->InsertRow(0, {QString::number(userId), name});
            target->SetCurrentRow(0);
        }
    }
    if (giftPanel)
        giftPanel->SetGiveTo(userId, name);
}

void TUIRoom::RenameMember(int userId, const QString& nickname)
{
    if (auto* target = qobject_cast<UIComboBox*>(form.FindWidget(QStringLiteral("char_touser"))))
        target->SetRowText(0, QString::number(userId), 1, nickname);
    if (giftPanel)
        giftPanel->RenameGiveTo(userId, nickname);
    if (userId == TDataWork::GetInstance()->GetUserId())
        emit notifyOwnNicknameChanged(nickname);
}

QString TUIRoom::GetChatTargetText() const
{
    const auto* target = qobject_cast<UIComboBox*>(form.FindWidget(QStringLiteral("char_touser")));
    if (!target || target->CurrentValues.isEmpty())
        return QString();
    return target->CurrentValues.first();
}

// Skips the work when the connection's list generation equals the one last shown. If generation 4
// is shown, further calls return at once until the connection reports another number.
void TUIRoom::LoadMemberList()
{
    if (!memberPanel || !work)
        return;
    // The entry step, the main window and both member-list events ask for
    // the list; a whole list that is already shown is not filled in again.
    const uint64_t generation = work->MemberListGeneration();
    if (loadedMemberList && *loadedMemberList == generation)
        return;
    MemberInfoList members;
    const int count = work->GetMemberList(members);
    if (count <= 0)
        return; // an empty list keeps what is shown
    CLogger::GetInstance()->LogInfo("%s add member to ctrl size:%d", "TUIRoom::LoadMemberList", count);
    // Recorded after the empty test: had an empty list been marked as loaded, its members could
    // not be filled in later under the same generation.
    loadedMemberList = generation;
    memberPanel->LoadMembers(std::move(members));
}

// Reconnecting is switched off before the pointer is dropped, because the room can't reach the
// connection afterwards. The window and its panels stay; destroying them is left to DeleteInTurns
// or the destructor.
bool TUIRoom::ExitRoom()
{
    TDataWork* dfg = TDataWork::GetInstance();
    CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=ROOM_EXIT_BEGIN roomid:%d userid:%d handler:%p", roomid,
                                    dfg->GetUserId(), static_cast<void*>(work.get()));
    dfg->SetRoomId(0);
    if (work)
        work->auto_reconnect = false;
    CLogger::GetInstance()->LogInfo("[VIDEO_TRACE] event=ROOM_EXIT_PREPARED roomid:%d userid:%d request_queued:%d",
                                    roomid, dfg->GetUserId(), 0);
    // The main window frees the connection right after; events still queued
    // for it are dropped by customEvent.
    work = nullptr;
    // The room manager's answers and choices still to come go nowhere.
    if (roomManager)
        roomManager->SetRoomId(0);
    return true;
}

// True restores the 205 pixels set in InitRightPanel. False gives the pane the room's height less
// the gift panel's 245, so 655 in a room 900 high.
void TUIRoom::ResizeSpeakPanel(bool expanded)
{
    if (speakPane)
        speakPane->setFixedHeight(expanded ? 205 : height() - 245);
}

// The private windows can be deleted independently of the room; the guarded pointers then read
// null and are skipped.
void TUIRoom::SetVideosVisible(bool visible)
{
    // Public panels are children of the room and follow it.
    for (const QPointer<TPrivateVideo>& video : qAsConst(privateVideos))
        if (video)
            video->setVisible(visible);
}

// Reads the user's own record from the shared store and rewrites both labels. As they show rich
// text, the install path and the translated captions are escaped; a "&" or "<" in them would
// otherwise be read as markup.
void TUIRoom::UpdateGold()
{
    TDataWork* dfg = TDataWork::GetInstance();
    const int self = dfg->GetUserId();
    tagMemberInfo own;
    dfg->GetMemberInfoById(self, own);
    qDebug() << "UpdateGold:: self:" << self << ",tt.userid:" << own.userid << ",tt.uid:" << own.userid
             << ", nk:" << own.nk << ", nb:" << own.nb;
    const QString format = QStringLiteral(
        "<img src=\"%1/skin/icos/%2\" width=\"20\" height=\"20\" style='vertical-align: middle;'>"
        "<span style='vertical-align: middle;'>%3%4</span>");
    const QString install = HtmlEscape(TDataWork::GetSystemPath());
    const struct {
        const char* label;
        const char* picture;
        const char* text;
        int64_t value;
    } rows[] = {{"label_gold", "gold.png", "gold_label", own.nk}, {"label_charm", "charm.png", "charm_label", own.nb}};
    for (const auto& row : rows) {
        auto* label = qobject_cast<QLabel*>(form.FindWidget(QLatin1String(row.label)));
        if (!label)
            continue;
        label->setTextFormat(Qt::RichText);
        label->setAlignment(Qt::AlignVCenter);
        label->setFixedHeight(32);
        label->setText(FillTemplateText(format, {install, QLatin1String(row.picture),
                                                 HtmlEscape(GetText(QLatin1String(row.text))),
                                                 QString::number(row.value)}));
    }
}

// The message is just logged; the amounts come from the store, which must be up to date before
// this is called.
void TUIRoom::receiveUpdateGlod(QString message)
{
    qDebug() << "receiveUpdateGlod message:" << message;
    UpdateGold();
}

QString TUIRoom::SplitterStyle() const
{
    return QStringLiteral("QSplitter::handle{background-color:%1;}")
        .arg(TDataWork::GetInstance()->GetTheme(-1).tint60.name());
}

// Can be called at any time: splitters and panels that don't exist yet are skipped. BuildControls
// calls it after the other build steps, so their widgets are styled once from here.
void TUIRoom::UpdateSkin()
{
    if (auto* tool = qobject_cast<UIWidget*>(form.FindWidget(QStringLiteral("chat_tool"))))
        tool->SetBackgroundColor(QStringLiteral("#F2F2F2"));
    const QString style = SplitterStyle();
    QList<QSplitter*> splitters = {publicColumn, privateColumn,
                                   qobject_cast<QSplitter*>(form.FindWidget(QStringLiteral("splitter1")))};
    for (QSplitter* splitter : splitters) {
        if (!splitter)
            continue;
        splitter->setStyleSheet(style);
        splitter->setHandleWidth(3);
    }
    if (memberPanel)
        memberPanel->UpdateSkin();
    std::vector<QPushButton*> buttons;
    form.GetButtons(buttons);
    for (QPushButton* button : buttons)
        ApplySkinButtonStyle(button);
    if (giftPanel)
        giftPanel->UpdateSkin();
    if (messageDialog)
        messageDialog->UpdateSkin();
    update();
}

void TUIRoom::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), TDataWork::GetInstance()->GetTheme(-1).tint60);
}

void TUIRoom::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // At a height of 945, h is 280 and w is 373, a 4:3 picture. Each panel may then be 300 high,
    // 20 more than the picture, and three make 900. Below a height of 108, h is 0 or negative and
    // the panels keep their last size.
    const int h = (height() - 105) / 3;
    const int w = 4 * h / 3;
    for (TPublicVideo* panel : qAsConst(publicVideos)) {
        if (w <= 0 || h <= 0)
            continue;
        // The three panels take H - 45 of the height H, so they always get
        // their full height; as a maximum they never hold the room at a size.
        panel->setFixedWidth(w);
        panel->setMaximumHeight(h + 20);
    }
    qDebug() << "TUIRoom::resizeEvent" << rect() << w << h;
}

void TUIRoom::showEvent(QShowEvent* event)
{
    emit notifyFlashWindow(false);
    QWidget::showEvent(event);
    // The chat views are attached once, starting with the first show; a room that is never shown
    // doesn't create them this way. Posting lets the window appear before that work begins.
    if (!viewsScheduled) {
        viewsScheduled = true;
        TurnQueue::Post(this, [this] { AttachNextChatView(); });
    }
    qDebug() << "TUIRoom::showEvent";
    SetVideosVisible(true);
    // Restores the user's own speaker choice, because hideEvent mutes the playback without
    // touching speakerMuted.
    CAVZego::GetInstance()->MuteAllPlayAudio(speakerMuted);
}

void TUIRoom::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    qDebug() << "TUIRoom::hideEvent";
    if (memberCard)
        memberCard->hide(); // a window of its own: it would stay over the hall
    // The private videos are hidden along with the room and brought back by showEvent, so the two
    // handlers must stay a matching pair.
    SetVideosVisible(false);
    CAVZego::GetInstance()->MuteAllPlayAudio(true);
}
