// ostra-platform-server: the local platform of the demo, on 127.0.0.1.
// Runs until SIGINT or SIGTERM.

#include "tools/platformserver/platformserver.h"
#include "tools/quitonsignal.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // Pictures are drawn off screen; the server never opens a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QStringList args = app.arguments();
    args.removeFirst();
    if (args.contains("--help") || args.contains("-h")) {
        std::fputs(PlatformOptions::Usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    PlatformOptions options;
    QString error;
    if (!PlatformOptions::Parse(args, &options, &error)) {
        std::fprintf(stderr, "%s\n%s", error.toLocal8Bit().constData(), PlatformOptions::Usage().toLocal8Bit().constData());
        return 2;
    }

    if (!QuitOnSignals(app))
        return 1;

    PlatformServer server(options);
    if (!server.Start(&error)) {
        std::fprintf(stderr, "ostra-platform-server: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    const int rc = app.exec();
    server.Stop();
    return rc;
}
