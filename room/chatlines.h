#pragma once
// The chat lines of the room window, built from the connection's records and
// the app context's tables: which message template, filled with what, for
// which pane. Every outside text is escaped here, chat content goes through
// the sanitizer, and picture addresses built from a record must name a known
// picture. The room window only appends what these return. GUI thread.

#include "core/memberinfo.h"

#include <QString>
#include <QVector>

class MsgData;

// Chat panes of AppendMsg.
namespace ChatPane {
constexpr int Private = 0;
constexpr int Public = 1;
constexpr int Speaker = 2;
constexpr int PublicSub = 3;
constexpr int PrivateSub = 4;
}

struct ChatLine {
    int pane = ChatPane::Private;
    QString html;
};
using ChatLines = QVector<ChatLine>;

// What a line depends on besides its record.
struct ChatEnv {
    int selfId = 0;
    int roomId = 0;
    QString installHtml; // the installation folder, escaped for attributes
    QString time;        // "HH:mm:ss"
    bool shieldPrivateChat = false;
    bool shieldPublicChat = false;
    bool shieldNotice = false;
    bool shieldInout = false;
    bool shieldGiftInfo = false;   // no per-gift line in the public sub-screen
    bool shieldSceneFlash = false; // no gift or car animations
    // The current user, settings and local time.
    static ChatEnv Current(int roomId);
};

// Message 9: chat, dice and colour words. *flash is set when a line names the
// own user as its target.
ChatLines UserChatLines(const MsgData& record, const ChatEnv& env, bool* flash);
// Messages 10 and 11: room notices (pane 0) and speaker lines (pane 2).
ChatLines NotifyLines(const MsgData& record, const ChatEnv& env);
// Message 32: a server text for the speaker pane.
ChatLines RoomMessageLines(const MsgData& record, const ChatEnv& env);

// Message 31: the command and payload of a forwarded link text; false when it
// has no command or fewer than three characters after the ':'.
bool SplitForwardText(const QString& text, QString* command, QString* payload);

// Forwarded acknowledgements (pane 0); "" when the payload is malformed.
QString LuckyInfoLine(const QString& payload, const ChatEnv& env);
QString ThanksLine(int senderId, const QString& payload, const ChatEnv& env);
QString WelcomeLine(int senderId, const QString& payload, const ChatEnv& env);

// A member's enter line (pane 1); none for a plain entry while in/out lines are shielded.
ChatLines EnterLines(const tagMemberInfo& member, const ChatEnv& env);
// Template 28: another member took the private (11) or secret microphone.
QString PrivateMicNoticeLine(int userid, int micType, const ChatEnv& env);
// Template 12: a member left (pane 1).
QString ExitLine(const tagMemberInfo& member);
// Template 10 with a UI text: tips and refusals of the private pane.
QString TipLine(const QString& key);
// The same with the UI text's %1, %2... filled in.
QString TipLine(const QString& key, const QStringList& args);
// Template 10 with the text of an error reply's code.
QString ErrorLine(int code);
// Template 22: the room connection was lost, with "HH:mm:ss" and the state.
QString NetworkLine(const QString& time, int state);
// What that line puts between its brackets: the time and the state.
QString NetworkLossStamp(const QString& time, int state);
// Template 23: a room greeting or notice (outside text, escaped).
QString GreetingLine(const QString& text);
