#pragma once
// Dialog_VideoLink: the invitation to a microphone link or to open the own
// video, answered by the user or refused by itself after 30 seconds. The
// answer goes to the room through the call it was given. GUI thread only.

#include "ui/tdialogbase.h"

#include <functional>

class QTimer;

class Dialog_VideoLink : public TDialogBase {
    Q_OBJECT
public:
    // answer (agree 1 / refuse 0, requester id, microphone index)
    using AnswerCall = std::function<void(int agree, int requester, int index)>;
    Dialog_VideoLink(QWidget* room, AnswerCall answer);
    // Whether an answer goes now: sent; kept (the invitation, its dialog and
    // countdown stay to be answered again); or dropped (the invitation ends
    // unanswered). `automatic` for the countdown's refusal and the refusal
    // of an invitation replaced by a newer one. Without a gate every answer goes.
    enum class Gate { Send, Keep, Drop };
    using AnswerGate = std::function<Gate(bool automatic)>;
    void SetAnswerGate(AnswerGate gate) { answerGate = std::move(gate); }

    void ShowInvite(int index, int requester, QString nickname);
    // The answer the user gave while it could not go (kept by the gate) goes
    // now, if the invitation is still open. The countdown's end sends that
    // answer too, never a refusal of its own.
    void SendKeptAnswer();
    void OnButtonClicked(QObject* sender, QString name) override;
    // One second of the countdown (the timer's step; tests call it directly).
    void Tick();

    int SecondsLeft() const { return secondsLeft; }
    bool CountdownRunning() const;
    bool Pending() const { return pending; }
    int Requester() const { return requester; }
    int MicIndex() const { return micIndex; }

private:
    void Answer(int agree, bool automatic);

    AnswerCall answerCall;
    AnswerGate answerGate;
    int secondsLeft = 30;
    QTimer* countdown = nullptr;
    int micIndex = 0;
    int requester = 0;
    QString nameText;
    QString tipKey;
    bool pending = false; // an invitation still waits for its one answer
    int keptAnswer = -1;  // the user's answer the gate kept, -1 none
};
