/*
 * Splits a web chat pane into a page that exists early and a view that is attached later, and
 * takes both down in a fixed order. A holder passes from CreateChatViewHolder through
 * AttachChatView to DestroyChatViewHolder. Scripts go to the page, so RunChatScript works before a
 * view is attached. The holder is a plain struct that frees nothing by itself.
 */
#include "room/chatview.h"

#include "core/tdatawork.h"
#include "ui/nestedloop.h"
#include "ui/uiwebbase.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

QUrl ChatPageUrl(const QString& file)
{
    const QString path = QStringLiteral("%1/data/%2").arg(TDataWork::GetSystemPath(), file);
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

ChatViewHolder CreateChatViewHolder(QWidget* owner, bool whiteBackground, QWidget* frame)
{
    ChatViewHolder holder;
    holder.frame = frame ? frame : new QWidget(owner);
    // A frame passed in may bring its own layout, which is kept. AttachChatView relies on the
    // frame having one.
    if (!holder.frame->layout()) {
        auto* layout = new QVBoxLayout(holder.frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    if (whiteBackground) {
        // The frame stands in for the page until its view comes.
        QPalette palette = holder.frame->palette();
        palette.setColor(QPalette::Window, Qt::white);
        holder.frame->setPalette(palette);
        holder.frame->setAutoFillBackground(true);
    }
    holder.page = new UIWebBase(owner);
    if (whiteBackground)
        holder.page->setBackgroundColor(Qt::white);
    return holder;
}

void AttachChatView(ChatViewHolder& holder)
{
    if (holder.view || !holder.frame || !holder.page)
        return;
    holder.view = new QWebEngineView(holder.frame);
    holder.view->setPage(holder.page);
    holder.view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu handler captures the view pointer, not the holder reference, which may be gone by
    // the time the menu opens.
    QWebEngineView* view = holder.view;
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [view](const QPoint& pos) {
        auto* menu = new QMenu(view);
        QAction* copy = menu->addAction(GetText(QStringLiteral("copy")));
        if (NestedLoop::ExecMenu(menu, view->mapToGlobal(pos)) != copy)
            return; // nothing chosen, or the menu went with the view
        const QString selected = view->page() ? view->page()->selectedText() : QString();
        if (!selected.isEmpty())
            QApplication::clipboard()->setText(selected);
    });
    holder.frame->layout()->addWidget(view);
    view->show();
}

void ApplyChatProfileSettings(UIWebBase* page)
{
    QWebEngineProfile* profile = page->profile();
    profile->setHttpUserAgent(QStringLiteral("Custom User Agent"));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
}

void WarmUpChatPages(QObject* owner, std::function<void()> loaded)
{
    // Not at once: starting the engine while the main window is first shown
    // held up its placing, and clicks made then landed on the wrong spot.
    constexpr int kWarmUpDelayMs = 3000;
    QTimer::singleShot(kWarmUpDelayMs, owner, [owner, loaded = std::move(loaded)] {
        auto* page = new UIWebBase(owner);
        ApplyChatProfileSettings(page);
        // Connected before load() so the signal can't be missed. The success flag is dropped, so a
        // failed load calls the callback too.
        if (loaded)
            QObject::connect(page, &QWebEnginePage::loadFinished, owner, [loaded](bool) { loaded(); });
        page->load(ChatPageUrl(QStringLiteral("room.html")));
    });
}

void DestroyChatViewHolder(ChatViewHolder& holder)
{
    if (holder.view) {
        holder.view->hide();
        holder.view->stop();
        // The page is unbound first because it belongs to the owner, not the view, and is deleted
        // separately below.
        holder.view->setPage(nullptr);
        delete holder.view;
    }
    delete holder.page;
    // With both pointers null, a second call does nothing and later scripts are ignored. The frame
    // stays with its parent.
    holder.view = nullptr;
    holder.page = nullptr;
}

void RunChatScript(const ChatViewHolder& holder, const QString& script)
{
    if (holder.page)
        holder.page->runJavaScript(script);
}
