#include "room/ownmic.h"

#include "room/micindex.h"

namespace mic {

OwnSquare SquareOwnMic(int wanted, Choice choice, int server, bool authorised, bool askedOnLink)
{
    OwnSquare square;
    if (choice == Choice::Down) {
        square.leave = server != kNone;
        return square;
    }
    if (askedOnLink) {
        // The user's own request on this link answers for this rejoin.
        square.showServer = server != kNone && authorised;
        return square;
    }
    if (server != kNone) {
        // One the user did not choose in this room and the room cannot
        // publish on would hold the user on a microphone nobody sees: left.
        if (!authorised && wanted == kNone) {
            square.leave = true;
            return square;
        }
        // A publish without its authorisation is refused: the microphone is
        // asked for again, so that the server sends one. Where the kind
        // cannot be asked for, it is shown as before.
        if (!authorised && RequestOfKind(server) != kNone)
            square.ask = RequestOfKind(server);
        else
            square.showServer = true;
        return square;
    }
    square.ask = RequestOfKind(wanted);
    return square;
}

void OwnMic::UserAsked(int request, uint32_t link)
{
    choice = Choice::Up;
    leaveUnanswered = false;
    failureSaid = false;
    restore = Restore::None;
    asked = request;
    askedAgain = false;
    askedLink = link;
}

void OwnMic::UserLeft()
{
    granted = 0; // nothing is shown for it from now on
    choice = Choice::Down;
    leaveUnanswered = false;
    failureSaid = false;
    restore = Restore::None;
    asked = 0;
    askedAgain = false;
    askedLink = 0;
}

bool OwnMic::ServerSaid(int index)
{
    granted = index;
    if (index == kNone) {
        if (choice == Choice::Down)
            choice = Choice::None; // the leave is done
        leaveUnanswered = false;
        return true;
    }
    if (LeaveAwaitsAnswer())
        return false;
    leaveUnanswered = false;
    restore = Restore::None;
    choice = Choice::None;
    asked = 0;
    askedAgain = false;
    askedLink = 0;
    return true;
}

void OwnMic::Squared(const OwnSquare& square, int server, int askedMic, uint32_t link)
{
    granted = square.showServer ? server : 0;
    if (square.showServer || square.leave) {
        asked = 0;
        askedAgain = false;
        askedLink = 0;
    }
    if (square.leave)
        return; // the leave holds until the server says the microphone is off
    if (choice == Choice::Down && server == kNone) {
        choice = Choice::None; // the server let it go: the leave is done
        return;
    }
    if (square.ask != 0) {
        asked = askedMic;
        askedAgain = true;
        askedLink = link;
    } else if (asked != 0 && askedLink == link) {
        // The user's own request on this link: an answer that says the
        // server still gives a microphone grants it, as for one asked again.
        askedAgain = true;
        return;
    }
    if (choice == Choice::Up && asked == 0)
        choice = Choice::None;
}

void OwnMic::RestoreAsked(int request, uint32_t link)
{
    restore = Restore::Asking;
    asked = request;
    askedAgain = false;
    askedLink = link;
}

void OwnMic::Answered(bool kept)
{
    if (kept && asked > 0)
        granted = asked; // a public one asked for by kind: the server's message names it
    asked = 0;
    askedAgain = false;
    askedLink = 0;
    if (choice == Choice::Up)
        choice = Choice::None;
}

} // namespace mic
