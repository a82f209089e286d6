#pragma once
// The room's per-message debug output (every chat line sent or received and
// every line written to a pane): what people write is theirs, so it is off
// unless asked for, QT_LOGGING_RULES="ostra.room.chat.debug=true".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRoomChat)
