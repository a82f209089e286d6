#pragma once
// The own microphone of one room window, made when the room is entered and
// gone with it: what the server granted in this room, the user's last
// choice, and the request under way. After a rejoin the room squares it
// with the server's member list (SquareOwnMic). GUI thread only.

namespace mic {

// The user's last choice not yet squared with the server. A newer choice
// replaces an older one.
enum class Choice { None, Up, Down };

struct OwnMic {
    // The microphone the server granted in this room (1 to 6, 11 or 12), 0 none.
    int granted = 0;
    Choice choice = Choice::None;
    // The request under way (-1, 11 or 12), 0 none; it lasts until the server
    // answers, whatever the faults in between.
    int asked = 0;
    // The request under way was sent by the room after a rejoin (not by the user).
    bool askedAgain = false;
    // The microphone the room holds for the user: the granted one, else the
    // kind asked for.
    int Wanted() const { return granted != 0 ? granted : asked; }
};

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
// publish on it (its publish authorisation is held, or the publish runs).
// A leave the user chose holds; a microphone the server holds is shown; one
// it let go, or one the room held whose authorisation went with the dead
// connection, is asked for again, of its kind; nothing is asked for that
// the room did not hold.
OwnSquare SquareOwnMic(int wanted, Choice choice, int server, bool authorised);

} // namespace mic
