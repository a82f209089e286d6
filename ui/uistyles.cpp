/*
 * Holds Qt style sheet texts for combo boxes, line edits, scroll bars and picture buttons. Some
 * are templates whose placeholders must be filled before the text is applied, while the others can
 * be used as they are. Where several state rules match with equal weight, the later one wins, so
 * the order of rules inside a text matters.
 */
#include "ui/uistyles.h"

// With /opt/app as %1, the arrow loads from /opt/app/skin/image/combobox.png. The focus rule
// follows the hover rule, so a focused box stays white under the pointer.
const QString COMBOBOX_STYLE = QStringLiteral(
    "QComboBox{border: 1px solid #D9D9D9; border-radius: 5px; padding: 1px 1px; background-color: #FFFFFF;"
    " color: #333333; font-size: 12px; selection-background-color: #FFE0E0; selection-color: #BED8EF;}"
    "QComboBox:hover{border: 1px solid #D9D9D9; background-color: #FFFBFB;}"
    "QComboBox:focus{border: 1px solid #D9D9D9; background-color: #FFFFFF;}"
    "QComboBox::drop-down{width: 23px; subcontrol-origin: padding; subcontrol-position: top right;"
    " border-left: 1px solid #D9D9D9; border-top-right-radius: 3px; border-bottom-right-radius: 3px;"
    " background-color: transparent;}"
    "QComboBox::drop-down:hover{background-color: #D9D9D9;}"
    "QComboBox::drop-down:pressed{background-color: #D9D9D9;}"
    "QComboBox::down-arrow{image: url(%1/skin/image/combobox.png); width: 12px; height: 12px;}"
    "QComboBox QAbstractItemView{border: 1px solid #D9D9D9; background-color: white; padding: 4px;"
    " outline: none; min-height: 25px;}"
    "QComboBox QAbstractItemView::item:hover{background-color: #FFEFEF; color: #FF2222; border-radius: 4px;}"
    "QComboBox QAbstractItemView::item:selected{background-color: #BED8EF; color: white; border-radius: 4px;}");

// The padding shorthand must come before padding-top and padding-bottom, which then lower 4px to
// 2px; the sides keep 4px. The height is at least 28px: 22 for the content, 4 for padding and 2
// for the borders.
const QString LINEEDIT_STYLE = QStringLiteral(
    "QLineEdit{border: 1px solid #D9D9D9; border-radius: 5px; padding: 4px 4px; padding-top:2px;"
    " padding-bottom:2px; min-height: 22px; background-color: white; color: #333; font-size: 14px;}"
    "QLineEdit:hover{border: 1px solid #D9D9D9; background-color: #FFFBFB;}"
    "QLineEdit:focus{border: 1px solid #C9E0E8; background-color: #ffffff; outline: none;}"
    "QLineEdit:disabled{border: 1px solid #ccc; background-color: #f5f5f5; color: #999;}");

// The arrow pictures come from the Qt resources (the :/ prefix), so no folder has to be filled in.
// The 80px minimum keeps the handle from shrinking further when the content is very wide.
const QString SCROLLBAR_H_STYLE = QStringLiteral(
    "QScrollBar:horizontal{background:transparent; padding-top:1px; padding-bottom:1px; padding-left:14px;"
    " padding-right:14px;}"
    "QScrollBar::handle:horizontal{background:#626262; border-radius:1px; min-width:80px;}"
    "QScrollBar::handle:horizontal:hover{background:#717195;}"
    "QScrollBar::add-line:horizontal{background:url(:/image/right.png) center no-repeat;}"
    "QScrollBar::sub-line:horizontal{background:url(:/image/left.png) center no-repeat;}");

// The horizontal style turned by 90 degrees, with darker handle colours: the 14px padding moves to
// top and bottom, and the minimum applies to the height. The left border has zero width, so its
// red is not drawn.
const QString SCROLLBAR_V_STYLE = QStringLiteral(
    "QScrollBar:vertical{background:transparent; padding-top:14px; padding-bottom:14px; padding-left:1px;"
    " padding-right:1px; border-left:0px solid red;}"
    "QScrollBar::handle:vertical{background:#2c2c2c; border-radius:1px; min-height:80px;}"
    "QScrollBar::handle:vertical:hover{background:#585858;}"
    "QScrollBar::add-line:vertical{background:url(:/image/down.png) center no-repeat;}"
    "QScrollBar::sub-line:vertical{background:url(:/image/up.png) center no-repeat;}");

// A radius of 32px gives a full circle only on a 64 by 64 pixel button; the text sets no size, so
// the button's user must.
const QString LOGIN_CIRCLE_BUTTON_STYLE = QStringLiteral(
    "QPushButton {border-radius: 32px;background-color: transparent; background-image: url(%1/skin/login/%2);"
    " background-repeat: no-repeat;background-position: center;}");

// The state rules replace only the image; repeat and position carry over from the first rule. %2
// occurs twice, and one arg call fills both places. The disabled rule stands last.
const QString IMAGE_BUTTON_STYLE = QStringLiteral(
    "QPushButton{border: none; background-color: transparent; background-image: url(%1);"
    " background-repeat: no-repeat; background-position: center;}"
    "QPushButton:hover{background-image: url(%2);}"
    "QPushButton:pressed{background-image: url(%2);}"
    "QPushButton:disabled{background-image: url(%3);}");

// The 4px radius is half the 8px thickness, which rounds the handle ends fully. Zero-sized line
// controls remove the arrows, and the hover rule names no orientation, so it serves both bars.
const QString SCROLLBAR_THIN_STYLE = QStringLiteral(
    "QScrollBar:vertical{width:8px;background:transparent;margin:0px;}"
    "QScrollBar:horizontal{height:8px;background:transparent;margin:0px;}"
    "QScrollBar::handle:vertical{background:#c0c0c0;border-radius:4px;min-height:20px;}"
    "QScrollBar::handle:horizontal{background:#c0c0c0;border-radius:4px;min-width:20px;}"
    "QScrollBar::handle:hover{background:#a0a0a0;}"
    "QScrollBar::add-line,QScrollBar::sub-line{width:0px;height:0px;border:none;background:none;}"
    "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}");
