#pragma once
// The room's per-message debug output (every chat line and every line written
// to a pane). A logging category, so that it costs nothing when switched off:
// the run command turns it off with QT_LOGGING_RULES="ostra.room.chat.debug=false".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRoomChat)
