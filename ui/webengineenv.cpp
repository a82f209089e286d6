#include "ui/webengineenv.h"

#include <QByteArray>

const char* WebEngineFlags()
{
    // Our pages need no cross-origin access, so web security stays on.
    return "--no-sandbox --disable-gpu --disable-gpu-compositing --disable-extensions";
}

void PrepareWebEngineEnvironment()
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", WebEngineFlags());
    qputenv("QSG_RENDERER_HINT", "software");
}
