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
    switch (kind) {
    case Kind::Information:
        return QMessageBox::information(parent, title, text, QMessageBox::Ok);
    case Kind::Critical:
        return QMessageBox::critical(parent, title, text, QMessageBox::Ok);
    case Kind::Question:
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No);
    }
    return QMessageBox::NoButton;
}

void SetHook(Hook hook)
{
    CurrentHook() = std::move(hook);
}

} // namespace ShellBox
