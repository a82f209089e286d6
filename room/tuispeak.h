#pragma once
// TUISpeak: the speaker pane at the bottom of the room's right panel, a chat
// view on "speak.html" that shows speaker lines and server texts. Its links do
// nothing. GUI thread only.

#include "room/chatview.h"

#include <QWidget>

class QVBoxLayout;
class TUIRoom;

class TUISpeak : public QWidget {
    Q_OBJECT
public:
    explicit TUISpeak(TUIRoom* room);
    ~TUISpeak() override;

    // Builds the page and starts loading it; AttachView then shows it in a view.
    void CreateChatView();
    void AttachView();
    void RunJavaScript(const QString& script);
    UIWebBase* Page() const { return holder.page; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TUIRoom* room = nullptr;
    QVBoxLayout* layout = nullptr;
    ChatViewHolder holder;
};
