#pragma once
// The shared style sheets of the UI layer; each text exists once. Placeholders
// (%1, %2, %3) are filled by the user with QString::arg.

#include <QString>

// %1: the installation folder.
extern const QString COMBOBOX_STYLE;
extern const QString LINEEDIT_STYLE;
extern const QString SCROLLBAR_H_STYLE;
extern const QString SCROLLBAR_V_STYLE;
// Thin grey scroll bars (8 px, no arrows) on a transparent track.
extern const QString SCROLLBAR_THIN_STYLE;
// %1: the installation folder; %2: a picture file name under skin/login.
extern const QString LOGIN_CIRCLE_BUTTON_STYLE;
// %1: normal picture; %2: hover and pressed picture; %3: disabled picture.
extern const QString IMAGE_BUTTON_STYLE;
