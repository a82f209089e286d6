#pragma once
// A chat view holder: the web view and its page on one of the installation's
// chat pages, as the room's panes, the private chat panel and the speaker
// pane share them. The page is made (and loads) with the room; the view that
// shows it is put into its frame later, one view per turn of the event loop
// once the room is on screen, so that entering a room does not hold the GUI
// thread for all views at once. GUI thread only.

#include <QString>
#include <QUrl>

#include <functional>

class QObject;
class QWebEngineView;
class QWidget;
class UIWebBase;

struct ChatViewHolder {
    QWidget* frame = nullptr;       // the view's place in the room, there from the start
    QWebEngineView* view = nullptr; // null until AttachChatView
    UIWebBase* page = nullptr;
};

// "%1/data/%2" of the installation folder and the page file, absolute, as a
// local-file address.
QUrl ChatPageUrl(const QString& file);

// Creates the page (parent `owner`) and, unless `frame` is given, a frame
// for the view with `owner` as parent. The page is not loaded yet, so the
// caller can connect its load script first.
ChatViewHolder CreateChatViewHolder(QWidget* owner, bool whiteBackground, QWidget* frame = nullptr);

// Creates the view in the holder's frame, gives it the one-item "copy"
// context menu and shows the page in it. Once per holder.
void AttachChatView(ChatViewHolder& holder);

// The settings of the shared default profile that the room's chat views set
// when a room window is built.
void ApplyChatProfileSettings(UIWebBase* page);

// Starts the web engine and the renderer of the chat pages ahead of the first
// room: a hidden page of `owner` loads the public chat page, 3 s after the
// call, and stays while `owner` lives (with one renderer
// per site the room's pages join its renderer instead of starting one).
// `loaded`, when given, is called once the page has loaded.
void WarmUpChatPages(QObject* owner, std::function<void()> loaded = {});

// Hides and stops the view, detaches and deletes view and page.
void DestroyChatViewHolder(ChatViewHolder& holder);

// Runs a script on the holder's page; nothing without a page.
void RunChatScript(const ChatViewHolder& holder, const QString& script);
