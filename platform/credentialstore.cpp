/*
 * Keeps one secret per account behind a shared store object that is made on first use and can be
 * replaced. The keychain version turns an asynchronous keychain job into a blocking call: it
 * builds the job, runs it in a nested event loop with a deadline and maps the error to a plain
 * result. An error that means no usable backend is remembered in the object, so later calls return
 * at once without starting a job.
 */
#include "platform/credentialstore.h"

#include <QEventLoop>
#include <QPointer>
#include <memory>
#include <QTimer>
#include <qt5keychain/keychain.h>

namespace {
std::unique_ptr<CredentialStore>& storeSlot()
{
    static std::unique_ptr<CredentialStore> store;
    return store;
}

struct JobResult {
    bool done = false;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Runs one keychain job to its end. A keyring that does not answer within a
// few seconds counts as absent; the job then deletes itself when it ends.
JobResult runJob(QKeychain::Job* job)
{
    // Shared with the finished handler, which may still run after this function has timed out and
    // returned.
    auto result = std::make_shared<JobResult>();
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never keep a password in a plain file
    QObject::connect(job, &QKeychain::Job::finished, job, [result, guard](QKeychain::Job* j) {
        result->done = true;
        result->error = j->error();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
            result->text = read->textData();
        // Null once the loop is gone, so a late finish only fills in the result.
        if (guard)
            guard->quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    job->start();
    // A job that finished inside start() has already called quit(), which a loop not yet running
    // ignores; entering it then would wait out the 5 seconds.
    if (!result->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!result->done)
        result->error = QKeychain::NoBackendAvailable;
    return *result;
}

// EntryNotFound is not among these: an account without an entry is a normal answer and the store
// stays in use.
bool noBackend(QKeychain::Error e)
{
    return e == QKeychain::NoBackendAvailable || e == QKeychain::OtherError || e == QKeychain::AccessDenied;
}
} // namespace

CredentialStore::~CredentialStore() = default;

CredentialStore* CredentialStore::Instance()
{
    auto& store = storeSlot();
    if (!store)
        store = std::make_unique<KeychainCredentialStore>();
    return store.get();
}

// Pointers taken from Instance() earlier are invalid after this. With null, the next Instance()
// makes a keychain store.
void CredentialStore::SetInstance(std::unique_ptr<CredentialStore> store)
{
    storeSlot() = std::move(store);
}

bool MemoryCredentialStore::Write(const QString& account, const QString& secret)
{
    entries_[account] = secret;
    return true;
}

QString MemoryCredentialStore::Read(const QString& account)
{
    return entries_.value(account);
}

bool MemoryCredentialStore::Remove(const QString& account)
{
    return entries_.remove(account) > 0;
}

KeychainCredentialStore::KeychainCredentialStore(const QString& service) : service_(service) {}

bool KeychainCredentialStore::Write(const QString& account, const QString& secret)
{
    if (unavailable_)
        return false;
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(account);
    job->setTextData(secret);
    const JobResult r = runJob(job);
    unavailable_ = noBackend(r.error);
    return r.error == QKeychain::NoError;
}

QString KeychainCredentialStore::Read(const QString& account)
{
    if (unavailable_)
        return QString();
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(account);
    const JobResult r = runJob(job);
    unavailable_ = noBackend(r.error);
    return r.error == QKeychain::NoError ? r.text : QString();
}

bool KeychainCredentialStore::Remove(const QString& account)
{
    if (unavailable_)
        return false;
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(account);
    const JobResult r = runJob(job);
    unavailable_ = noBackend(r.error);
    // An entry that was not there counts as removed.
    return r.error == QKeychain::NoError || r.error == QKeychain::EntryNotFound;
}
