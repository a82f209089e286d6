#include "room/ownmic.h"

#include "room/micindex.h"

namespace mic {

OwnSquare SquareOwnMic(int wanted, Choice choice, int server)
{
    OwnSquare square;
    if (choice == Choice::Down) {
        square.leave = server != kNone;
        return square;
    }
    if (server != kNone) {
        square.showServer = true;
        return square;
    }
    square.ask = RequestOfKind(wanted);
    return square;
}

} // namespace mic
