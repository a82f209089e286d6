/*
 * Shows a frameless, always-on-top window with a row of choice buttons built from a fixed table.
 * The constructor loads the named form, adds one button per table row to its main panel and
 * enables those that fit the mode. A click emits button_click with the row's name and closes the
 * window, so the caller needs to connect that signal before showing it. Having no title bar, the
 * window is moved by the mouse handlers, which share the drag flag and offsets.
 */
#include "shell/dialog_exit.h"

#include "core/tdatawork.h"
#include "ui/spritebutton.h"
#include "ui/uibutton.h"
#include "ui/uiwidget.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

// One button: its object name, the key of its text, two picture files and the modes it is enabled
// in.
struct Choice {
    const char* name;
    const char* textKey;
    const char* normal;
    const char* hover;
    bool inHall; // enabled in mode 0
    bool inRoom; // enabled in mode 1
};

// The name column is what button_click reports, so receivers depend on these strings.
const Choice kChoices[] = {
    {"switch_room", "btn_switch_room", "switch_room_normal.png", "switch_room_hover.png", true, false},
    {"exit_system", "btn_exit_system", "exit_system_normal.png", "exit_system_hover.png", true, false},
    {"exit_room", "btn_exit_room", "exit_room_normal.png", "exit_room_hover.png", false, true},
};

// Height of the top strip that starts a drag: presses at y 0 to 35 count, 36 does not.
constexpr int kDragBand = 36;

} // namespace

dialog_exit::dialog_exit(int mode, QWidget* parent) : QDialog(parent), mode(mode)
{
    setMouseTracking(true);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Without the form there is nothing to put buttons in, so the dialog stays empty.
    if (!BuildNamedForm(form, QStringLiteral("dialog_exit"), this))
        return;
    if (auto* closeButton = qobject_cast<UIButton*>(form.FindWidget(QStringLiteral("btn_close"))))
        connect(closeButton, &UIButton::buttonclicked, this, [this](QObject*, QString) { close(); });
    auto* panel = qobject_cast<QWidget*>(form.FindWidget(QStringLiteral("main_panel")));
    if (!panel)
        return;
    for (const Choice& choice : kChoices) {
        QPushButton* button = AddButton(QString::fromLatin1(choice.name), GetText(QString::fromLatin1(choice.textKey)),
                                        QString::fromLatin1(choice.normal), QString::fromLatin1(choice.hover));
        if (auto* kit = qobject_cast<UIWidget*>(panel))
            kit->AddWidget(button);
        else if (panel->layout())
            panel->layout()->addWidget(button);
        // Unsuitable choices stay visible but disabled; a mode other than 0 or 1 leaves every
        // button enabled.
        if (mode == 0)
            button->setEnabled(choice.inHall);
        else if (mode == 1)
            button->setEnabled(choice.inRoom);
    }
}

QPushButton* dialog_exit::AddButton(const QString& name, const QString& text, const QString& normal,
                                    const QString& hover)
{
    const QString dir = TDataWork::GetSystemPath() + QStringLiteral("/skin/btn/");
    auto* button = new SpriteButton(this);
    button->SetImages(dir + normal, dir + hover);
    button->setObjectName(name);
    button->SetText(text);
    // The vector only refers to the button; the dialog owns it as its parent.
    buttons.push_back(button);
    connect(button, &QPushButton::clicked, this, [this, name]() {
        // Emitted before closing, so directly connected receivers run while the dialog is still
        // open.
        emit button_click(name);
        close();
    });
    return button;
}

void dialog_exit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && event->pos().y() < kDragBand) {
        dragging = true;
        // Keeps the distance from the window's corner to the pointer. Window at 400,280 and
        // pointer at 500,300 give 100 and 20; moving the pointer to 520,310 puts the window at
        // 420,290.
        dragX = event->globalPos().x() - x();
        dragY = event->globalPos().y() - y();
    }
    QDialog::mousePressEvent(event);
}

void dialog_exit::mouseMoveEvent(QMouseEvent* event)
{
    // The button state is checked too, because mouse tracking sends moves without a press and a
    // release may have been missed.
    if (dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPos().x() - dragX, event->globalPos().y() - dragY);
    QDialog::mouseMoveEvent(event);
}

void dialog_exit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void dialog_exit::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(216, 216, 216));
    painter.setBrush(QColor(248, 248, 248));
    // One less in each direction, since a one-pixel outline is drawn on the far edge and would
    // otherwise fall outside the window.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}
