#pragma once
// Addresses of the settings dialog's web calls, from the configuration keys.
// Tests point them at a loopback server by moving scheme, host and port.
// GUI thread only.

#include <QString>

QString SettingsUrl(const QString& key);
// Empty: the configured addresses again.
void SetSettingsWebBase(const QString& base);
