#pragma once
// A throw-away installation folder for the UI tests: a few skin pictures and
// themes whose key colours differ, and the fixture layouts loaded into the
// app-wide form registry. Call before anything touches the app context.

#include "testpaths.h"
#include "core/tdatawork.h"
#include "ui/uimanage.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

namespace testinstall {

inline QColor ThemeColor(int index)
{
    return QColor(20 + index * 8, 200 - index * 5, 40 + index * 3);
}

inline void WritePicture(const QString& path, const QColor& colour, int size = 10)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path);
}

// Lays out the folder, points OSTRA_HOME at it, loads the themes and the fixture layouts.
inline bool Prepare(QTemporaryDir& home)
{
    if (!home.isValid())
        return false;
    const QString root = home.path();
    QDir().mkpath(root + "/skin/img");
    QDir().mkpath(root + "/skin/res_theme");
    WritePicture(root + "/skin/img/red.png", Qt::red);
    WritePicture(root + "/skin/img/blue.png", Qt::blue);
    for (int i = 0; i < TDataWork::kThemeCount; ++i)
        WritePicture(root + QStringLiteral("/skin/res_theme/pf%1.png").arg(i), ThemeColor(i), 4);
    qputenv("OSTRA_HOME", root.toUtf8());
    TDataWork* dfg = TDataWork::GetInstance();
    if (TDataWork::GetSystemPath() != root)
        return false;
    dfg->LoadThemes();
    return InstallFormRegistry()->LoadFile(TestSourceDir() + QStringLiteral("/tests/ui/fixtures/layouts.xml"),
                                           nullptr);
}

} // namespace testinstall
