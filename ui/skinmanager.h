#pragma once
// SkinManager: the app-wide notifier through which the hall tells the panels that
// follow the skin that it has changed. GUI thread only; never deleted.

#include <QObject>

class SkinManager : public QObject {
    Q_OBJECT
public:
    // The one instance, created on the first call.
    static SkinManager* GetInstance();
    void NotifySkinChanged();

signals:
    // Receivers take the current theme again (connected to their UpdateSkin()).
    void skinChanged();

private:
    SkinManager() = default;
};
