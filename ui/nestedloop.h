#pragma once
// Nested event loops of the GUI thread: a modal dialog, message box, file
// dialog or menu, a web page's script dialog or file chooser, a drag. Such a
// loop delivers posted events, the close of a room among them; a window
// deleted under it would let exec() return into freed objects. A window
// handed to DeleteWhenIdle is therefore deleted only once the thread is back
// in its main loop, however the loops above it were started: Qt counts them,
// nobody has to mark them. GUI thread only.

class QAction;
class QMenu;
class QObject;
class QPoint;

namespace NestedLoop {

// Runs the application's event loop (QCoreApplication::exec): the loops
// started inside it are the nested ones. Where no application loop runs (a
// test calls the code itself), every loop counts as nested.
int ExecMain();

// Runs `menu` at `at`, then deletes it. Returns the action chosen, for
// comparison only (it went with the menu), or null when none was chosen or
// the menu went with its parent while it ran.
QAction* ExecMenu(QMenu* menu, const QPoint& at);

// Nested loops now running: the thread's event loops above its main loop.
int Running();
// Deletes `object` from the event loop, at the first turn at which no
// nested loop runs.
void DeleteWhenIdle(QObject* object);

} // namespace NestedLoop
