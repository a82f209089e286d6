/*
 * Shows one invitation at a time and passes its answer to the room's callback. ShowInvite stores
 * the invitation and, for kinds that have a countdown, starts a one-second timer. Tick, the two
 * buttons and SendKeptAnswer all lead to Answer, where the gate decides whether the answer is
 * sent, kept or dropped. The pending flag ties these together: once it is cleared, further answers
 * to that invitation do nothing.
 */
#include "media/dialog_videolink.h"

#include "core/tdatawork.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr int kCountdownSeconds = 30;
}

Dialog_VideoLink::Dialog_VideoLink(QWidget* room, AnswerCall answer)
    : TDialogBase(QStringLiteral("dialog_videolink"), room), answerCall(std::move(answer))
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
}

bool Dialog_VideoLink::CountdownRunning() const
{
    return countdown && countdown->isActive();
}

void Dialog_VideoLink::ShowInvite(int index, int requesterId, QString nickname)
{
    // An older invitation nobody answered gets its refusal before it is replaced.
    if (pending)
        Answer(0, true);
    const QString theme = TDataWork::GetInstance()->GetThemeColor();
    if (auto* title = qobject_cast<QLabel*>(Registry().FindWidget(QStringLiteral("title"))))
        title->setStyleSheet(QStringLiteral("color:%1;").arg(InvertColorName(theme)));
    std::vector<QPushButton*> buttons;
    Registry().GetButtons(buttons);
    const QString style = QStringLiteral(
        "QPushButton{border: none;background-color:%1;color: white;font-size:12px;border-radius: 5px;} "
        "QPushButton:hover{background-color:%2;} QPushButton:pressed{background-color:%3;}")
                              .arg(LightenColorName(theme, 0.1), LightenColorName(theme, 0.02),
                                   LightenColorName(theme, 0.01));
    for (QPushButton* button : buttons)
        button->setStyleSheet(style);
    // Replaced only now, because the refusal of the older invitation above still needed its own
    // requester and index.
    micIndex = index;
    requester = requesterId;
    // An answer kept for the previous invitation must not go to the new requester.
    keptAnswer = -1;
    nameText = QStringLiteral("%1(%2)").arg(nickname, QString::number(requesterId));
    pending = true;
    auto* tip = qobject_cast<QLabel*>(Registry().FindWidget(QStringLiteral("label_tip")));
    if (tip) {
        tip->setWordWrap(true);
        // Plain text, so that markup in a nickname is shown literally.
        tip->setTextFormat(Qt::PlainText);
        tip->clear();
    }
    secondsLeft = kCountdownSeconds;
    show();
    raise();
    // Index 12 and indexes up to 6 have a countdown text. Others, such as 7 or 13, get none and
    // wait for a button.
    tipKey = index == 12 ? QStringLiteral("secret_timer_title")
             : index <= 6 ? QStringLiteral("link_timer_title")
                          : QString();
    if (tipKey.isEmpty()) {
        // No countdown for this kind: a running one must not refuse it.
        if (countdown)
            countdown->stop();
        return;
    }
    // Created and connected once; connecting again for each invitation would make one second count
    // several times.
    if (!countdown) {
        countdown = new QTimer(this);
        connect(countdown, &QTimer::timeout, this, &Dialog_VideoLink::Tick);
    }
    countdown->start(1000);
}

void Dialog_VideoLink::Tick()
{
    --secondsLeft;
    // Both values are filled in by one call, so a "%2" inside the nickname is not taken for a
    // placeholder. The first tick shows 29.
    if (auto* tip = qobject_cast<QLabel*>(Registry().FindWidget(QStringLiteral("label_tip"))))
        tip->setText(GetText(tipKey).arg(nameText, QString::number(secondsLeft)));
    if (secondsLeft <= 0) {
        // Stopped before answering, since a gate that keeps the answer returns early from Answer
        // and the count would run below zero.
        if (countdown)
            countdown->stop();
        Answer(0, true);
    }
}

void Dialog_VideoLink::OnButtonClicked(QObject* sender, QString name)
{
    TDialogBase::OnButtonClicked(sender, name);
    if (name == QLatin1String("btn_agree"))
        Answer(1, false);
    else if (name == QLatin1String("btn_reject"))
        Answer(0, false);
}

// Goes through the gate again, so the answer may be kept once more.
void Dialog_VideoLink::SendKeptAnswer()
{
    if (pending && keptAnswer >= 0)
        Answer(keptAnswer, false);
}

void Dialog_VideoLink::Answer(int agree, bool automatic)
{
    if (!pending) {
        if (countdown)
            countdown->stop();
        return; // one answer per invitation
    }
    if (automatic && keptAnswer >= 0)
        agree = keptAnswer; // the user answered: an automatic end says that or nothing
    const Gate gate = answerGate ? answerGate(automatic) : Gate::Send;
    if (gate == Gate::Keep) {
        keptAnswer = agree;
        return;
    }
    if (countdown)
        countdown->stop();
    // Cleared before the callback runs, so an Answer call made from inside it sends nothing twice.
    pending = false;
    if (gate == Gate::Send && answerCall)
        answerCall(agree, requester, micIndex);
    hide();
}
