/*
 * Looks up a configured address and, once a base is set, moves it to that scheme, host and port.
 */
#include "shell/settingsurl.h"

#include "core/tdatawork.h"

#include <QUrl>

namespace {
QString& Base()
{
    static QString base;
    return base;
}
} // namespace

void SetSettingsWebBase(const QString& base)
{
    Base() = base;
}

QString SettingsUrl(const QString& key)
{
    const QString configured = GetConfig(key);
    if (Base().isEmpty() || configured.isEmpty())
        return configured;
    // Kept percent-encoded, so QUrl parses it back unchanged.
    QString path = QUrl(configured).path(QUrl::FullyEncoded);
    return QUrl(Base()).resolved(QUrl(path)).toString();
}
