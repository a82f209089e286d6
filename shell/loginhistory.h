#pragma once
// The login history ("history.mbb"): accounts that logged in on this
// installation, newest first. Remembered passwords live in the credential
// store, never in the file.

#include <QByteArray>
#include <QString>
#include <QVector>

class CredentialStore;

struct LoginHistoryRecord {
    static constexpr int kSize = 124;
    static constexpr int kAccountWidth = 16;
    static constexpr int kNicknameWidth = 24;
    static constexpr int kPasswordWidth = 20;
    static constexpr int kAvatarWidth = 64;

    QByteArray account;   // as typed, at most 15 bytes
    QByteArray nickname;
    QByteArray avatar;
    QString password;     // remembered password: from the store, or from an older file
    bool unstored = false; // password not yet in the credential store
};

class LoginHistory {
public:
    static constexpr int kVersion = 2;
    static constexpr int kOldRecordSize = 112;

    explicit LoginHistory(CredentialStore* store = nullptr);

    // Reads the file; a missing, empty or garbage file gives an empty history.
    void Load(const QString& path);
    // Writes the whole list through a temporary file; false when it could not.
    bool Save(const QString& path);

    // Puts the account at the head (once) and remembers its password.
    void Add(const QString& account, const QString& nickname, const QString& avatar, const QString& password);
    // Forgets an account and its password; false when it was not listed.
    bool Remove(const QString& account);
    // The remembered password of the first record with that account.
    QString PasswordOf(const QString& account) const;

    const QVector<LoginHistoryRecord>& Records() const { return records_; }
    QByteArray Serialize() const;

private:
    int IndexOf(const QByteArray& account) const;
    CredentialStore* store_;
    QVector<LoginHistoryRecord> records_;
};
