#include "room/ownmic.h"

#include "room/micindex.h"

namespace mic {

OwnSquare SquareOwnMic(int wanted, Choice choice, int server, bool authorised)
{
    OwnSquare square;
    if (choice == Choice::Down) {
        square.leave = server != kNone;
        return square;
    }
    if (server != kNone) {
        // A publish without its authorisation is refused: the microphone is
        // asked for again, so that the server sends one. Where the room held
        // none, or the kind cannot be asked for, it is shown as before.
        if (!authorised && wanted != kNone && RequestOfKind(server) != kNone)
            square.ask = RequestOfKind(server);
        else
            square.showServer = true;
        return square;
    }
    square.ask = RequestOfKind(wanted);
    return square;
}

} // namespace mic
