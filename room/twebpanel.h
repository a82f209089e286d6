#pragma once
// TWebPanel: the private chat pane's holder, a widget with one chat view that
// re-emits the links its page refuses. GUI thread only.

#include "room/chatview.h"

#include <QWidget>

class QVBoxLayout;

class TWebPanel : public QWidget {
    Q_OBJECT
public:
    explicit TWebPanel(QWidget* parent);
    ~TWebPanel() override;

    // Builds the page on the named file of the installation's data folder
    // and starts loading it; AttachView then shows it in a view.
    void CreateChatView(const QString& file);
    void AttachView();
    // Runs a script on the page; nothing while there is none.
    void RunJavaScript(const QString& script);
    UIWebBase* Page() const { return holder.page; }
    QWebEngineView* View() const { return holder.view; }

signals:
    void WebLink(QString strParam);

private:
    QVBoxLayout* layout = nullptr;
    ChatViewHolder holder;
};
