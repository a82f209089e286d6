/*
 * Hosts one chat page in a layout without margins. The constructor builds the page and starts
 * loading it, AttachView shows it later, and RunJavaScript changes what it displays. All three
 * work on the same holder, which the destructor gives back.
 */
#include "room/tuispeak.h"

#include "core/tdatawork.h"
#include "room/tuiroom.h"
#include "ui/uiwebbase.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QWebEngineView>

TUISpeak::TUISpeak(TUIRoom* owner) : QWidget(owner), room(owner), layout(new QVBoxLayout(this))
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    CreateChatView();
}

TUISpeak::~TUISpeak()
{
    DestroyChatViewHolder(holder);
}

void TUISpeak::CreateChatView()
{
    // A second call keeps the page already loaded.
    if (holder.page)
        return;
    holder = CreateChatViewHolder(this, false, this);
    // Speaker lines carry no command the pane acts on.
    connect(holder.page, &UIWebBase::ResultHerf, this, [](const QString&) {});
    holder.page->load(ChatPageUrl(QStringLiteral("speak.html")));
}

void TUISpeak::AttachView()
{
    AttachChatView(holder);
}

void TUISpeak::RunJavaScript(const QString& script)
{
    RunChatScript(holder, script);
}

void TUISpeak::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // The theme colour is read at each paint, so a changed theme shows with the next repaint.
    painter.fillRect(0, 0, width(), 32, QColor(TDataWork::GetInstance()->GetThemeColor()));
}
