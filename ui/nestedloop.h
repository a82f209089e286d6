#pragma once
// NestedLoop marks the time a nested event loop (a modal dialog, message box,
// file dialog or menu) runs. Such a loop delivers posted events, the close of
// a room among them; a window deleted under it would let exec() return into
// freed objects. A window handed to DeleteWhenIdle is therefore deleted only
// once no marked loop runs any more. GUI thread only.

#include <QObject>

class QAction;
class QMenu;
class QPoint;

#include <utility>

class NestedLoop {
public:
    NestedLoop();
    ~NestedLoop();
    NestedLoop(const NestedLoop&) = delete;
    NestedLoop& operator=(const NestedLoop&) = delete;

    // Calls `open` (which runs the loop) while marked and returns its result.
    template <typename Open>
    static auto Run(Open&& open)
    {
        NestedLoop mark;
        return std::forward<Open>(open)();
    }

    // Runs `menu` at `at` while marked, then deletes it. Returns the action
    // chosen, for comparison only (it went with the menu), or null when none
    // was chosen or the menu went with its parent while it ran.
    static QAction* ExecMenu(QMenu* menu, const QPoint& at);

    // Marked loops now running.
    static int Running();
    // Deletes `object` from the event loop, at the first turn at which no
    // marked loop runs.
    static void DeleteWhenIdle(QObject* object);
};
