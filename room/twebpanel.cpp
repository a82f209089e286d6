/*
 * Wraps one chat page in a widget: CreateChatView builds and loads it, AttachView shows it later,
 * and refused links go out through WebLink.
 */
#include "room/twebpanel.h"

#include "ui/uiwebbase.h"

#include <QVBoxLayout>
#include <QWebEngineView>

TWebPanel::TWebPanel(QWidget* parent) : QWidget(parent), layout(new QVBoxLayout(this))
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

TWebPanel::~TWebPanel()
{
    DestroyChatViewHolder(holder);
}

void TWebPanel::CreateChatView(const QString& file)
{
    // The first file wins; a later call with another name does nothing.
    if (holder.page)
        return;
    holder = CreateChatViewHolder(this, true, this);
    connect(holder.page, &UIWebBase::ResultHerf, this, &TWebPanel::WebLink);
    setMinimumHeight(100);
    holder.page->load(ChatPageUrl(file));
}

void TWebPanel::AttachView()
{
    AttachChatView(holder);
}

void TWebPanel::RunJavaScript(const QString& script)
{
    RunChatScript(holder, script);
}
