#pragma once
// Runs a call on the GUI thread from any thread.

#include <functional>

// Queues `call` for the GUI thread's event loop; false when there is no
// application to run it. A call queued when the application ends is dropped.
//
// Unlike QMetaObject::invokeMethod with a functor, the call is complete before
// it is handed over, so ThreadSanitizer sees every write of the posting thread
// ordered before the GUI thread's reads (Qt's queue lock is invisible to it).
bool PostToGuiThread(std::function<void()> call);
