#include "ui/webengineenv.h"

#include <QByteArray>

const char* WebEngineFlags()
{
    // Our pages need no cross-origin access, so web security stays on. The
    // room's chat pages are all local files, one site: with one renderer
    // process per site they share one renderer instead of one each.
    return "--no-sandbox --disable-gpu --disable-gpu-compositing --disable-extensions --process-per-site";
}

void PrepareWebEngineEnvironment()
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", WebEngineFlags());
    qputenv("QSG_RENDERER_HINT", "software");
}
