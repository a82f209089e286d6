#pragma once
// The web engine's environment, set before the application object exists:
// the sandbox switch, the Chromium flags and the scene-graph renderer hint.
// The program and the benchmarks that measure it share these settings.

// The Chromium flags the program runs its web engine with.
const char* WebEngineFlags();
// Sets QTWEBENGINE_DISABLE_SANDBOX, QTWEBENGINE_CHROMIUM_FLAGS and
// QSG_RENDERER_HINT. Call before QApplication is created.
void PrepareWebEngineEnvironment();
