#pragma once
// The own microphone of one room window, made when the room is entered and
// gone with it: what the server granted in this room, the user's last
// choice, and the request under way with the link it went out on. It
// changes only through its named transitions. After a rejoin the room
// squares it with the server's member list (SquareOwnMic). GUI thread only.

#include <cstdint>

namespace mic {

// The user's last choice not yet squared with the server. A newer choice
// replaces an older one.
enum class Choice { None, Up, Down };

// What the square of a rejoin does for the own user.
struct OwnSquare {
    bool leave = false; // tell the server the microphone is left
    int ask = 0;        // a request to send (-1, 11, 12), 0 none
    bool showServer = false; // the own video follows the server's index
    bool operator==(const OwnSquare& o) const { return leave == o.leave && ask == o.ask && showServer == o.showServer; }
};

// The own user's part of a square: `wanted` the microphone the room holds
// for the user (OwnMic::Wanted), `choice` the user's last choice, `server`
// the index the server lists the user on, `authorised` whether the room can
// publish on it (its publish authorisation is held, or the publish runs),
// `askedOnLink` whether a request of the user's is under way on the link
// the list came on (it is the one request of this rejoin: its answer
// decides). A leave the user chose holds; a microphone the server holds is
// shown; one it let go, or one the room held whose authorisation went with
// the dead connection, is asked for again, of its kind; nothing is asked
// for that the room did not hold, and one the room did not hold and cannot
// publish on is left.
OwnSquare SquareOwnMic(int wanted, Choice choice, int server, bool authorised, bool askedOnLink = false);

class OwnMic {
public:
    // The microphone the server granted in this room (1 to 6, 11 or 12), 0 none.
    int Granted() const { return granted; }
    Choice LastChoice() const { return choice; }
    // The microphone asked for (-1, 11, 12, or the index asked for again),
    // 0 none; it lasts until the server answers, whatever the faults between.
    int Asked() const { return asked; }
    // The request under way was sent by the room after a rejoin.
    bool AskedAgain() const { return askedAgain; }
    // The request under way went out on link `link` (see WorkHandler::LinkSerial).
    bool AskedOn(uint32_t link) const { return asked != 0 && askedLink == link; }
    // The microphone the room holds for the user: the granted one, else the
    // kind asked for.
    int Wanted() const { return granted != 0 ? granted : asked; }

    // The user asked for microphone `request` (-1, 11, 12); `link` the link
    // it went out on. It replaces a leave not yet squared.
    void UserAsked(int request, uint32_t link);
    // The user left the microphone (sent or held for the rejoin); the leave
    // holds until the server says the microphone is off.
    void UserLeft();
    // The server's microphone message for the user: `index` held, 0 off.
    // False when the room must not show it: the user left after asking, so
    // the grant answers the older request and the leave still holds.
    // A grant after the room stopped waiting for the leave's answer
    // (LeaveUnanswered) is the server's new choice and is shown.
    bool ServerSaid(int index);
    // The server answered neither the leave nor the leave sent again: the
    // leave still holds for what the server held, but a grant it makes from
    // now on is shown.
    void LeaveUnanswered()
    {
        if (choice == Choice::Down)
            leaveUnanswered = true;
    }
    bool LeaveAwaitsAnswer() const { return choice == Choice::Down && !leaveUnanswered; }
    // The square of a rejoin on a list that holds the user on `server`:
    // `square` what it decided, `askedMic` the microphone it asks for again,
    // `link` the link of that list.
    void Squared(const OwnSquare& square, int server, int askedMic, uint32_t link);
    // The server's error answer to the request under way: the request ends.
    // `kept` when the answer says the server still gives the microphone
    // asked for again (then it is granted, to be shown once authorised).
    void Answered(bool kept);
    // 推流失败 is said once per publish: the publish that a rejoin starts
    // again is the same one; a publish the server took, or a microphone the
    // user takes or leaves, starts a new one.
    bool PublishFailureSaid() const { return failureSaid; }
    void PublishFailed() { failureSaid = true; }
    void PublishTaken() { failureSaid = false; }

    // A microphone the server gave back that the room cannot publish on is
    // restored once: a wait for its authorisation, then one leave and, once
    // the server says it is off, one fresh request of its kind.
    enum class Restore { None, AwaitAuth, Leaving, Asking };
    Restore Restoring() const { return restore; }
    // The microphone being restored.
    int RestoreMic() const { return restoreMic; }
    void AwaitAuth(int mic)
    {
        restore = Restore::AwaitAuth;
        restoreMic = mic;
    }
    void RestoreLeft() { restore = Restore::Leaving; }
    // The fresh request `request` went out on link `link`: answered as one
    // of the user's own, so "already on a microphone" is a failure.
    void RestoreAsked(int request, uint32_t link);
    void RestoreDone() { restore = Restore::None; }

private:
    Restore restore = Restore::None;
    int restoreMic = 0;
    bool failureSaid = false;
    int granted = 0;
    Choice choice = Choice::None;
    bool leaveUnanswered = false;
    int asked = 0;
    bool askedAgain = false;
    uint32_t askedLink = 0;
};

} // namespace mic
