#pragma once
// The source and build folders as a test sees them, found at run time from
// the test program's own folder and a relative step compiled in: no absolute
// path reaches the compiler, so its cache serves a checkout at any path.

#include <QDir>
#include <QFileInfo>
#include <QString>

inline QString TestProgramDir()
{
    // Usable before the application object exists.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

inline QString TestSourceDir()
{
    return QDir::cleanPath(TestProgramDir() + QStringLiteral("/" OSTRA_SOURCE_DIR_FROM_TEST));
}

inline QString TestBinaryDir()
{
    return QDir::cleanPath(TestProgramDir() + QStringLiteral("/" OSTRA_BINARY_DIR_FROM_TEST));
}
