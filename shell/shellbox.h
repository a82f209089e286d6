#pragma once
// The shell's message boxes, in one place so that a test can answer them
// instead of a user (a modal box would otherwise wait for a click). GUI thread.

#include <QMessageBox>
#include <QString>

#include <functional>

namespace ShellBox {

enum class Kind { Information, Critical, Question };

// Answers a box instead of showing it; returns the button "pressed".
using Hook = std::function<QMessageBox::StandardButton(Kind kind, const QString& title, const QString& text)>;

// Information and critical boxes carry Ok, the question Yes and No. The text
// is plain text, whatever it holds.
QMessageBox::StandardButton Show(Kind kind, QWidget* parent, const QString& title, const QString& text);
// Empty hook: real boxes again.
void SetHook(Hook hook);

} // namespace ShellBox
