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
    // A history holds a few accounts; a count or a file beyond this is corrupt.
    static constexpr int kMaxRecords = 100;
    static constexpr qint64 kMaxFileSize = 8 + qint64(kMaxRecords) * LoginHistoryRecord::kSize + 1;

    explicit LoginHistory(CredentialStore* store = nullptr);

    // Reads the file; a missing, empty or garbage file gives an empty history.
    // A file larger than a full history or counting more records than one
    // holds is refused unread (logged) and treated as absent: nothing is
    // written until the next save replaces it.
    void Load(const QString& path);
    // Writes the whole list through a temporary file; false when it could not.
    bool Save(const QString& path);

    // Puts the account at the head (once) and remembers its password; the
    // oldest accounts beyond kMaxRecords are forgotten.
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
