/*
 * Show builds a modal message box to suit the kind and returns the button that closed it; with a
 * hook installed, the hook's answer is returned instead and no widget is made.
 */
#include "shell/shellbox.h"

namespace ShellBox {
namespace {
Hook& CurrentHook()
{
    static Hook hook;
    return hook;
}
} // namespace

QMessageBox::StandardButton Show(Kind kind, QWidget* parent, const QString& title, const QString& text)
{
    if (CurrentHook())
        return CurrentHook()(kind, title, text);
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (kind == Kind::Critical) {
        icon = QMessageBox::Critical;
    } else if (kind == Kind::Question) {
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No;
    }
    // Texts may be the server's own messages: never read as markup.
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // A question names no default button here, so the choice between Yes and No is left to Qt.
    if (kind != Kind::Question)
        box.setDefaultButton(QMessageBox::Ok);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetHook(Hook hook)
{
    CurrentHook() = std::move(hook);
}

} // namespace ShellBox
