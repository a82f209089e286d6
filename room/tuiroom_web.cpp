// The room's chat panes: the web area with its column splitters, the pages'
// load scripts, the script calls into the pages, and the links the pages
// refuse, which carry the sub-screen switches and the link commands.

#include "room/tuiroom.h"

#include "connection/workhandler.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "core/userconfig.h"
#include "media/tprivatevideo.h"
#include "room/chatlines.h"
#include "room/heaprelease.h"
#include "room/tuispeak.h"
#include "room/twebpanel.h"
#include "ui/turnqueue.h"
#include "ui/uiwebbase.h"

#include <QSplitter>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <utility>

namespace {

// A line waits at most this long for the lines that follow it.
constexpr qint64 kScriptFlushMs = 10;
// Calls a page may have under way: one it runs and one waiting, so that it
// never waits for the round trip of an answer while lines are there.
constexpr int kScriptCallsUnderWay = 2;
// A page that has not answered a call in this time (it reloaded, or went)
// no longer holds its next call back.
constexpr qint64 kScriptAnswerWaitMs = 5000;
// Script text sent to the pages (in characters, a line being some hundreds)
// before the heap is worth giving back when the lines stop.
constexpr qint64 kLinesReleaseChars = 1 << 20;

// The text of a numeric link argument as a non-negative id; false otherwise.
bool LinkNumber(const QString& text, int* out)
{
    // An empty text, other characters or a number too large for int all clear the flag. The output
    // is then left untouched, so a caller's starting value survives.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0)
        return false;
    *out = value;
    return true;
}

// "a-b-c" made only of numbers.
bool NumericFields(const QString& text, int count, QList<int>* out)
{
    // Empty fields are kept: "1--2" has three fields, and the empty one fails as a number. A minus
    // sign counts as a separator too.
    const QStringList fields = text.split(QLatin1Char('-'));
    if (fields.size() != count)
        return false;
    for (const QString& field : fields) {
        int value = 0;
        if (!LinkNumber(field, &value))
            return false;
        // A later bad field leaves the earlier numbers in the list, so the list is to be used only
        // when the result is true.
        out->append(value);
    }
    return true;
}

} // namespace

// Builds two columns, each with its sub-screen above its chat. Three panes are views made by
// CreateChatView(), while the private chat is a TWebPanel with its own set-up, so its link and
// load signals are connected here separately.
void TUIRoom::InitWebArea()
{
    auto* outer = qobject_cast<QSplitter*>(form.FindWidget(QStringLiteral("splitter1")));
    if (!outer)
        return;
    publicColumn = new QSplitter(Qt::Vertical, this);
    privateColumn = new QSplitter(Qt::Vertical, this);
    // These calls fill the holders, so they must come before the frames are added to the columns.
    CreateChatView(ChatPane::PublicSub, publicSub, QStringLiteral("room_sub_screen.html"));
    CreateChatView(ChatPane::Public, publicChat, QStringLiteral("room.html"));
    CreateChatView(ChatPane::PrivateSub, privateSub, QStringLiteral("room_sub_screen.html"));
    publicColumn->addWidget(publicSub.frame);
    publicColumn->addWidget(publicChat.frame);
    privateColumn->addWidget(privateSub.frame);

    privateChat = new TWebPanel(privateColumn);
    privateChat->CreateChatView(QStringLiteral("room.html"));
    connect(privateChat, &TWebPanel::WebLink, this, &TUIRoom::OnWebLink);
    privateColumn->addWidget(privateChat);
    outer->addWidget(publicColumn);
    outer->addWidget(privateColumn);

    connect(privateChat->Page(), &QWebEnginePage::loadFinished, this, [this](bool) {
        const bool shown = TDataWork::GetInstance()->GetUserConfig()->room_show_private_chat_sub_screen;
        // The set-up scripts skip the queue of RunPaneScript() and are issued before
        // OnPageLoaded() releases the lines that gathered during the load.
        privateChat->RunJavaScript(QStringLiteral("setDownSelftWindows();"));
        privateChat->RunJavaScript(shown ? QStringLiteral("initPrivateChatStatus(true);")
                                         : QStringLiteral("initPrivateChatStatus(false);"));
        privateChatLoaded = true;
        OnPageLoaded(privateChat->Page());
    });

    const UserConfig* config = TDataWork::GetInstance()->GetUserConfig();
    publicSub.frame->setVisible(config->room_show_public_chat_sub_screen);
    privateSub.frame->setVisible(config->room_show_private_chat_sub_screen);
    // QSplitter takes these as shares of the space it has, so the two columns start equally wide.
    outer->setSizes({500, 500});
    publicColumn->setSizes({250, 250});
    privateColumn->setSizes({191, 308});
}

void TUIRoom::CreateChatView(int kind, ChatViewHolder& holder, const QString& file)
{
    holder = CreateChatViewHolder(this, true);
    ApplyChatProfileSettings(holder.page);
    connect(holder.page, &UIWebBase::ResultHerf, this, &TUIRoom::OnWebLink);
    holder.frame->setMinimumHeight(100);
    // The success flag is not looked at: a missing page still ends its load.
    connect(holder.page, &QWebEnginePage::loadFinished, this, [this, kind, page = holder.page](bool) {
        // The kind and the page were captured by value, so the handler does not depend on the
        // holder reference after this call has returned. It runs again at each reload and repeats
        // the set-up.
        if (kind == ChatPane::Public) {
            const bool shown = TDataWork::GetInstance()->GetUserConfig()->room_show_public_chat_sub_screen;
            publicChat.page->runJavaScript(QStringLiteral("setUpPublicWindows();"));
            publicChat.page->runJavaScript(shown ? QStringLiteral("initPublicChatStatus(true);")
                                                 : QStringLiteral("initPublicChatStatus(false);"));
            publicChatLoaded = true;
        } else if (kind == ChatPane::PublicSub) {
            publicSubLoaded = true;
        } else if (kind == ChatPane::PrivateSub) {
            privateSubLoaded = true;
        }
        OnPageLoaded(page);
    });
    // Loading starts after the signals are connected, so the end of the load cannot be missed.
    holder.page->load(ChatPageUrl(file));
}

// Each call attaches one view and posts the next call. From a counter of 0, five calls handle the
// five views and the sixth ends the chain without posting.
void TUIRoom::AttachNextChatView()
{
    // What the user reads first comes first; one view per turn of the event loop.
    switch (attachedViews++) {
    case 0: AttachChatView(publicChat); break;
    case 1:
        // A pane that does not exist uses up its turn, and the chain goes on to the next one.
        if (privateChat)
            privateChat->AttachView();
        break;
    case 2: AttachChatView(publicSub); break;
    case 3: AttachChatView(privateSub); break;
    case 4:
        if (speakPane)
            speakPane->AttachView();
        break;
    default: return;
    }
    TurnQueue::Post(this, [this] { AttachNextChatView(); });
}

// The speaker pane is not counted: only the two chats and their sub-screens have a flag here.
bool TUIRoom::PagesLoaded() const
{
    return publicChatLoaded && publicSubLoaded && privateSubLoaded && privateChatLoaded;
}

// The one place that maps a pane number to its page. The result may be null, for an unknown number
// or a pane not yet made, so callers must test it.
UIWebBase* TUIRoom::PaneView(int pane) const
{
    switch (pane) {
    case ChatPane::Private: return privateChat ? privateChat->Page() : nullptr;
    case ChatPane::Public: return publicChat.page;
    case ChatPane::Speaker: return speakPane ? speakPane->Page() : nullptr;
    case ChatPane::PublicSub: return publicSub.page;
    case ChatPane::PrivateSub: return privateSub.page;
    default: return nullptr;
    }
}

// Scripts are gathered per page and sent together by FlushPaneScripts(), at most one flush per
// interval from this side. The first line after a pause goes out on the next turn of the event
// loop, and lines that follow closely share a call.
void TUIRoom::RunPaneScript(int pane, const QString& script)
{
    QWebEnginePage* page = PaneView(pane);
    if (!page)
        return; // no page, nothing runs (the private panel before its view exists)
    // One entry per page keeps its scripts in order. Texts are joined with nothing between them,
    // so each script has to end its own last statement.
    auto pending = std::find_if(pendingScripts.begin(), pendingScripts.end(),
                                [page](const PendingScripts& p) { return p.page == page; });
    if (pending == pendingScripts.end())
        pendingScripts.append({page, script});
    else
        pending->text += script;
    if (!scriptFlush) {
        scriptFlush = new QTimer(this);
        scriptFlush->setSingleShot(true);
        connect(scriptFlush, &QTimer::timeout, this, &TUIRoom::FlushPaneScripts);
    }
    // Before the first flush the clock is invalid, and the full interval counts as passed.
    const qint64 since = sinceFlush.isValid() ? sinceFlush.elapsed() : kScriptFlushMs;
    // 3 ms after a flush this gives a wait of 7 ms; 25 ms after it, the wait is 0.
    const int due = int(std::max<qint64>(0, kScriptFlushMs - since));
    // The timer may be set for a page that waits for its answer; this line need not wait that long.
    if (!scriptFlush->isActive() || scriptFlush->remainingTime() > due)
        scriptFlush->start(due);
}

// Sends what each page has waiting, or puts it back if the page is still loading or has enough
// calls under way. RunPaneScript() starts it by timer, while OnPageLoaded() and ScriptAnswered()
// call it directly, without waiting for the interval.
void TUIRoom::FlushPaneScripts()
{
    sinceFlush.start();
    // The list is emptied before the loop, so entries can be put back into it while the old ones
    // are walked through.
    const QVector<PendingScripts> scripts = std::exchange(pendingScripts, {});
    bool waitingForAnswer = false;
    for (const PendingScripts& pending : scripts) {
        // The text for a page that is gone is dropped, not put back.
        if (!pending.page)
            continue;
        // No timer is needed for this case, because OnPageLoaded() flushes again.
        if (!PageReady(pending.page)) {
            pendingScripts.append(pending); // runs when its page has loaded
            continue;
        }
        if (ScriptUnderWayOn(pending.page)) {
            pendingScripts.append(pending); // runs once the page has answered
            waitingForAnswer = true;
            continue;
        }
        if (!linesRelease)
            linesRelease = new HeapRelease(this, kLinesReleaseChars);
        linesRelease->Done(pending.text.size());
        QWebEnginePage* page = pending.page;
        // Noted before the call is made, so that its answer finds an entry to remove and the next
        // flush counts it.
        scriptsUnderWay.append({page, QElapsedTimer()});
        scriptsUnderWay.last().since.start();
        // The answer may come after the room is gone. The weak pointer to scriptAnswers tells
        // whether the room may still be used, and the page pointer is only compared, not followed.
        page->runJavaScript(pending.text, [this, alive = std::weak_ptr<bool>(scriptAnswers), page](const QVariant&) {
            if (alive.lock())
                ScriptAnswered(page);
        });
    }
    // A fallback for answers that never come: by then the old calls have passed their limit and
    // ScriptUnderWayOn() drops them. An answer, or a new line for any pane, brings the flush
    // sooner.
    if (waitingForAnswer && scriptFlush && !scriptFlush->isActive())
        scriptFlush->start(int(kScriptAnswerWaitMs));
}

int TUIRoom::HeapReleasesAfterLines() const
{
    return linesRelease ? linesRelease->Releases() : 0;
}

// True when the page has no room for another call. With one call under way the next may go; with
// two it has to wait. The check also removes expired entries, so it changes the list it reads.
bool TUIRoom::ScriptUnderWayOn(const QWebEnginePage* page)
{
    // Calls that went unanswered too long hold nothing back.
    scriptsUnderWay.erase(std::remove_if(scriptsUnderWay.begin(), scriptsUnderWay.end(),
                                         [page](const ScriptUnderWay& s) {
                                             return s.page == page && s.since.elapsed() >= kScriptAnswerWaitMs;
                                         }),
                          scriptsUnderWay.end());
    const auto calls = std::count_if(scriptsUnderWay.begin(), scriptsUnderWay.end(),
                                     [page](const ScriptUnderWay& s) { return s.page == page; });
    return calls >= kScriptCallsUnderWay;
}

void TUIRoom::ScriptAnswered(const QWebEnginePage* page)
{
    // Answers carry no mark of their call, so the page's oldest entry is taken.
    auto found = std::find_if(scriptsUnderWay.begin(), scriptsUnderWay.end(),
                              [page](const ScriptUnderWay& s) { return s.page == page; });
    // There may be no entry left: the call may have expired, or the page may have loaded again
    // before the answer came.
    if (found != scriptsUnderWay.end())
        scriptsUnderWay.erase(found);
    // What gathered meanwhile goes at once: the page is ready for it.
    const bool waiting = std::any_of(pendingScripts.begin(), pendingScripts.end(),
                                     [page](const PendingScripts& p) { return p.page == page; });
    if (waiting)
        FlushPaneScripts();
}

// A chat page takes scripts only after its first load has ended. Any other page, such as the
// speaker pane's, counts as ready at once.
bool TUIRoom::PageReady(const QWebEnginePage* page) const
{
    const bool chatPage = page == publicChat.page || page == publicSub.page || page == privateSub.page
        || (privateChat && page == privateChat->Page());
    return !chatPage || readyPages.contains(page);
}

void TUIRoom::OnPageLoaded(const QWebEnginePage* page)
{
    // The test keeps a single entry per page however often it loads.
    if (!readyPages.contains(page))
        readyPages.append(page);
    // A call to the page before it loaded again is not answered.
    scriptsUnderWay.erase(std::remove_if(scriptsUnderWay.begin(), scriptsUnderWay.end(),
                                         [page](const ScriptUnderWay& s) { return s.page == page; }),
                          scriptsUnderWay.end());
    const bool waiting = std::any_of(pendingScripts.begin(), pendingScripts.end(),
                                     [page](const PendingScripts& p) { return p.page == page; });
    // Lines written during the load were put back by FlushPaneScripts() with no timer for them, so
    // they would stay until the next line if they were not sent here.
    if (waiting)
        FlushPaneScripts();
}

// Shows or hides one sub-screen and saves the choice, which InitWebArea() and the load handlers
// read to set the frames and the pages alike.
void TUIRoom::SetSubScreenShown(bool publicSwitch, bool shown)
{
    TDataWork* dfg = TDataWork::GetInstance();
    UserConfig* config = dfg->GetUserConfig();
    if (publicSwitch) {
        if (publicSub.frame)
            publicSub.frame->setVisible(shown);
        config->room_show_public_chat_sub_screen = shown;
    } else {
        if (privateSub.frame)
            privateSub.frame->setVisible(shown);
        // These are the starting sizes of InitWebArea(), so showing the private sub-screen again
        // undoes any moved handle in that column.
        if (shown && privateColumn)
            privateColumn->setSizes({191, 308});
        config->room_show_private_chat_sub_screen = shown;
    }
    dfg->SaveUserConfig();
}

// Splits a link at its first ":/". For "redpacket:/1001:77" the command is "redpacket" and the
// argument "1001:77". A link written with "://" keeps the second slash in its argument, which is
// why the switches below compare with "/true".
void TUIRoom::OnWebLink(QString link)
{
    const int separator = link.indexOf(QLatin1String(":/"));
    // Drops a link without the separator (-1) and one with an empty command (0).
    if (separator < 1)
        return;
    const QString command = link.left(separator);
    const QString argument = link.mid(separator + 2);
    if (command == QLatin1String("redpacket")) {
        // "userid:token", both numbers, or nothing happens.
        const QStringList parts = argument.split(QLatin1Char(':'));
        bool userOk = false, tokenOk = false;
        // The size is tested before the parts are read. With any other count both flags stay false
        // and nothing opens.
        const int userid = parts.size() == 2 ? parts.at(0).toInt(&userOk) : 0;
        const int token = parts.size() == 2 ? parts.at(1).toInt(&tokenOk) : 0;
        if (userOk && tokenOk)
            OpenRedPacket(userid, token);
        return;
    }
    if (command == QLatin1String("publicwindowssitchshowall")) {
        // Any argument other than "/true" hides the sub-screen.
        SetSubScreenShown(true, argument == QLatin1String("/true"));
        return;
    }
    if (command == QLatin1String("selfwindowssitchshowall")) {
        SetSubScreenShown(false, argument == QLatin1String("/true"));
        return;
    }
    // The whole link goes along, since the commands are cut differently and some forward it
    // unchanged.
    OnWebLinkCommand(command, link);
}

void TUIRoom::OnWebLinkCommand(const QString& command, const QString& link)
{
    const QString deep = command + QStringLiteral("://");
    // Stays empty for a link with a single slash, and the commands that read the payload then do
    // nothing.
    const QString payload = link.startsWith(deep) ? link.mid(deep.size()) : QString();
    QList<int> numbers;
    int id = 0;
    if (command == QLatin1String("luckyinfo")) {
        // winner-gift-multiple-text-user: the ids must be numbers.
        const QStringList fields = payload.split(QLatin1Char('-'));
        int winner = 0, gift = 0, user = 0;
        // The text may contain dashes itself, so there may be more than five fields and the user
        // is taken from the end: "7-3-10-a-b-42" gives winner 7, gift 3 and user 42. The numbers
        // are only checked; the link is forwarded whole.
        if (fields.size() >= 5 && LinkNumber(fields.first(), &winner) && LinkNumber(fields.at(1), &gift)
            && LinkNumber(fields.last(), &user))
            Request_ForwardMessage(0, link);
    } else if (command == QLatin1String("thanks")) {
        if (NumericFields(payload, 3, &numbers))
            Request_ForwardMessage(numbers.first(), link);
    } else if (command == QLatin1String("welcome")) {
        // This command is cut after ":/", unlike the others: "welcome:/1001" passes, while a
        // second slash would stay in the text and fail as a number.
        if (LinkNumber(link.mid(command.size() + 2), &id))
            Request_ForwardMessage(0, link);
    } else if (command == QLatin1String("durryid")) {
        if (!payload.startsWith(QLatin1String("u_")))
            return;
        // The id ends at the first dash, or at the end if there is none: "u_1001-x" gives 1001.
        if (LinkNumber(payload.mid(2).section(QLatin1Char('-'), 0, 0), &id))
            SetChatTarget(id, TDataWork::GetInstance()->GetMemberNickname(id), true);
    } else if (command == QLatin1String("openprivatevideo")) {
        // "v_11-1001" gives the microphone type 11 and the user 1001.
        if (!payload.startsWith(QLatin1String("v_")) || !NumericFields(payload.mid(2), 2, &numbers))
            return;
        const int micType = numbers.at(0);
        const int userid = numbers.at(1);
        // Type 11 opens the video directly. Every other type first looks for an open video of that
        // user, and without one asks the server for a link with index 12.
        if (micType == 11) {
            OpenPrivateVideo(userid, 11);
        } else if (std::any_of(privateVideos.begin(), privateVideos.end(), [userid](const QPointer<TPrivateVideo>& v) {
                       // Entries of videos already deleted read as null and are passed over.
                       return v && v->UserId() == userid;
                   })) {
            AppendMsg(ChatPane::Private, TipLine(QStringLiteral("micexist")));
        } else {
            MsgData request;
            request.SetInt("roomid", roomid);
            request.SetInt("srcid", TDataWork::GetInstance()->GetUserId());
            request.SetInt("toid", userid);
            request.SetInt("index", 12);
            UserRequest(kReqRequestLink, request);
        }
    }
}

void TUIRoom::Request_ForwardMessage(int toid, QString text)
{
    MsgData request;
    request.SetInt("roomid", roomid);
    request.SetInt("srcid", TDataWork::GetInstance()->GetUserId());
    request.SetInt("toid", toid);
    // The text is the complete link with its command, sent as UTF-8.
    request.SetString("text", text.toStdString());
    UserRequest(kReqForwardMessage, request);
}

void TUIRoom::ShowLuckyInfoLine(int, QString payload)
{
    // An empty result means there is nothing to show, and no blank line is added to the pane.
    const QString line = LuckyInfoLine(payload, ChatEnv::Current(roomid));
    if (!line.isEmpty())
        AppendMsg(ChatPane::Private, line);
}

void TUIRoom::ShowThanksLine(int senderId, QString payload)
{
    // The sender is needed here besides the payload; the lucky line above ignores its first
    // argument.
    const QString line = ThanksLine(senderId, payload, ChatEnv::Current(roomid));
    if (!line.isEmpty())
        AppendMsg(ChatPane::Private, line);
}

void TUIRoom::ShowWelcomeLine(int senderId, QString payload)
{
    // The line goes to the pane as it is, without the test for an empty text that the other two
    // make.
    AppendMsg(ChatPane::Private, WelcomeLine(senderId, payload, ChatEnv::Current(roomid)));
}
