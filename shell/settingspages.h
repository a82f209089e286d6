#pragma once
// The settings dialog's own pages: room display (check boxes made in code),
// profile and password. Each page fills itself from the user's settings or
// the profile reply and hands its values back on commit; the dialog sends the
// requests. GUI thread only.

#include "ui/tpanelbase.h"

#include <QJsonObject>
#include <QList>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class UserConfig;

class panel_update_room : public TPanelBase {
    Q_OBJECT
public:
    explicit panel_update_room(QWidget* parent);

    // The nine display flags := the boxes' states.
    void Commit(UserConfig& config) const;
    // The box of a text key ("CheckShiledPublicChat" ...), null when unknown.
    QCheckBox* Box(const QString& key) const;

private:
    QList<QCheckBox*> boxes; // in the order of the flag table
};

class panel_selfInfo : public TPanelBase {
    Q_OBJECT
public:
    explicit panel_selfInfo(QWidget* parent);

    // Fills the page from the profile reply's "data".
    void SetProfile(const QJsonObject& data);
    // The "data" object of the profile save.
    QJsonObject ProfileData() const;
    QString Nickname() const;

    // Year, month and day texts of a stored birthday; 2000, 1, 1 when it
    // has none of the known forms.
    static void ParseBirthday(const QString& text, QString* year, QString* month, QString* day);

private:
    QComboBox* Combo(const char* name) const;
};

class panel_update_pwd : public TPanelBase {
    Q_OBJECT
public:
    explicit panel_update_pwd(QWidget* parent);

    // The text key of the first failed check, "" when the change may be sent.
    QString CheckError() const;
    QString OldPassword() const;
    QString NewPassword() const;
    // Empties the three boxes (the dialog is kept hidden, not destroyed).
    void Clear();

private:
    QLineEdit* Edit(const char* name) const;
};
