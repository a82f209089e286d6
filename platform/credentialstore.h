#pragma once
// The per-user protected credential store that keeps remembered login
// passwords, one entry per account. The system store is the desktop keyring
// (QtKeychain); tests use the in-memory store.

#include <QMap>
#include <QString>
#include <memory>

class CredentialStore {
public:
    virtual ~CredentialStore();
    // GUI thread. False when the store did not answer; callers carry on without it.
    virtual bool Write(const QString& account, const QString& secret) = 0;
    // Empty when absent or when the store did not answer.
    virtual QString Read(const QString& account) = 0;
    virtual bool Remove(const QString& account) = 0;

    // The store used by the program; the system keyring unless replaced.
    static CredentialStore* Instance();
    // Tests install an in-memory store; the previous one is freed.
    static void SetInstance(std::unique_ptr<CredentialStore> store);
};

class MemoryCredentialStore : public CredentialStore {
public:
    bool Write(const QString& account, const QString& secret) override;
    QString Read(const QString& account) override;
    bool Remove(const QString& account) override;
    int Count() const { return entries_.size(); }

private:
    QMap<QString, QString> entries_;
};

class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(const QString& service = QStringLiteral("OstraClient"));
    bool Write(const QString& account, const QString& secret) override;
    QString Read(const QString& account) override;
    bool Remove(const QString& account) override;

private:
    QString service_;
    bool unavailable_ = false; // after the first failed answer we stop asking
};
