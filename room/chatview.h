#pragma once
// A chat view holder: the web view and its page on one of the installation's
// chat pages, as the room's panes, the private chat panel and the speaker
// pane share them. GUI thread only.

#include <QString>
#include <QUrl>

class QWebEngineView;
class QWidget;
class UIWebBase;

struct ChatViewHolder {
    QWebEngineView* view = nullptr;
    UIWebBase* page = nullptr;
};

// "%1/data/%2" of the installation folder and the page file, absolute, as a
// local-file address.
QUrl ChatPageUrl(const QString& file);

// Creates the view and its page, both with `owner` as parent, and gives the
// view the one-item "copy" context menu. The page is not loaded yet, so the
// caller can connect its load script first.
ChatViewHolder CreateChatViewHolder(QWidget* owner, bool whiteBackground);

// The settings of the shared default profile that the room's chat views set
// when a room window is built.
void ApplyChatProfileSettings(UIWebBase* page);

// Hides and stops the view, detaches and deletes view and page.
void DestroyChatViewHolder(ChatViewHolder& holder);

// Runs a script on the holder's page; nothing without a page.
void RunChatScript(const ChatViewHolder& holder, const QString& script);
