/*
 * Defines the chat category from info level up, which leaves debug lines off by default.
 */
#include "room/roomlog.h"

Q_LOGGING_CATEGORY(lcRoomChat, "ostra.room.chat", QtInfoMsg)
