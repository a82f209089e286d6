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
    if (holder.view)
        return;
    holder = CreateChatViewHolder(this, true);
    connect(holder.page, &UIWebBase::ResultHerf, this, &TWebPanel::WebLink);
    holder.view->setMinimumHeight(100);
    layout->addWidget(holder.view);
    holder.view->load(ChatPageUrl(file));
}

void TWebPanel::RunJavaScript(const QString& script)
{
    RunChatScript(holder, script);
}
