#pragma once
// What the platform server relays of the chat types that name pictures:
// dice (type 12) only as two faces 1 to 6 joined by a comma, colour words
// (type 13) only as a known word followed by ".gif". Other types pass.

#include <string>

namespace platform_chat {

bool ChatContentAllowed(int type, const std::string& text);

} // namespace platform_chat
