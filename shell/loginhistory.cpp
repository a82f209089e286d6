/*
 * Keeps the remembered accounts in memory and moves them to and from a packed binary file: version
 * and count in 8 bytes, then records of fixed size. Load also accepts an older record layout,
 * while Serialize writes the current one only. Passwords go another way: Save hands those marked
 * unstored to the credential store, and Load asks the store for a password the file does not hold.
 * Add and Remove change the list in memory, so a Save has to follow for the file to match.
 */
#include "shell/loginhistory.h"

#include "core/helpers.h"
#include "core/logger.h"
#include "core/wirereader.h"
#include "platform/credentialstore.h"

#include <QFile>
#include <QSet>
#include <cstring>

namespace {
QByteArray cutUtf8(const QByteArray& text, int max)
{
    return text.left(int(Utf8CutLength(text.constData(), size_t(text.size()), size_t(max))));
}

// Leaves the last byte of the field alone, so a 16-byte field takes at most 15 bytes of text. The
// end zero comes from the buffer, which must be zero-filled and large enough beforehand.
void writeField(QByteArray& buf, int offset, int width, const QByteArray& text)
{
    const QByteArray cut = cutUtf8(text, width - 1);
    std::memcpy(buf.data() + offset, cut.constData(), static_cast<size_t>(cut.size()));
}

// A zero-terminated text field of a record of `size` bytes.
QByteArray readField(const char* record, int size, int offset, int width)
{
    return QByteArray::fromStdString(wire::ReadText(record, size, offset, width));
}

} // namespace

LoginHistory::LoginHistory(CredentialStore* store) : store_(store) {}

void LoginHistory::Load(const QString& path)
{
    // Cleared before anything can fail, so each early return below leaves an empty history and not
    // the previous one.
    records_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The limit is 8 + 100 * 124 + 1 = 12409 bytes, the last one being the extra byte that
    // Serialize appends.
    if (file.size() > kMaxFileSize) {
        CLogger::GetInstance()->Log(LogLevel::Error, "login history refused: %lld bytes, a history holds at most %lld",
                                    static_cast<long long>(file.size()), static_cast<long long>(kMaxFileSize));
        return;
    }
    // Capped again, so a file that grows after the size check still cannot exceed the limit.
    const QByteArray data = file.read(kMaxFileSize);
    if (data.size() < 8)
        return;
    const int version = wire::ReadInt(data.constData(), data.size(), 0);
    const int count = wire::ReadInt(data.constData(), data.size(), 4);
    if (count <= 0)
        return;
    if (count > kMaxRecords) {
        CLogger::GetInstance()->Log(LogLevel::Error, "login history refused: count %d, a history holds at most %d",
                                    count, kMaxRecords);
        return;
    }
    // Any version number other than kVersion is read with the old layout.
    const int recSize = version == kVersion ? LoginHistoryRecord::kSize : kOldRecordSize;
    // The count in the head is not relied on alone: with a count of 3 and a file of 300 bytes,
    // (300 - 8) / 124 gives 2, and the cut-off third record is ignored. The division also drops
    // the extra byte at the end.
    const qint64 whole = (data.size() - 8) / recSize; // records the file holds completely
    const int n = static_cast<int>(qMin<qint64>(count, whole));
    QSet<QByteArray> seen;
    for (int i = 0; i < n; ++i) {
        const char* r = data.constData() + 8 + i * recSize;
        LoginHistoryRecord rec;
        QByteArray password;
        // Current layout: 16 + 24 + 20 + 64 = 124 bytes, hence the offsets 0, 16, 40 and 60. The
        // old one starts with a 4-byte number instead of the text account: 4 + 24 + 20 + 64 = 112,
        // with offsets 0, 4, 28 and 48.
        if (version == kVersion) {
            rec.account = readField(r, recSize, 0, LoginHistoryRecord::kAccountWidth);
            rec.nickname = readField(r, recSize, 16, LoginHistoryRecord::kNicknameWidth);
            password = readField(r, recSize, 40, LoginHistoryRecord::kPasswordWidth);
            rec.avatar = readField(r, recSize, 60, LoginHistoryRecord::kAvatarWidth);
        } else {
            // The number becomes decimal text, so old accounts compare equal to typed ones in
            // IndexOf and in the duplicate check.
            rec.account = QByteArray::number(wire::ReadInt(r, recSize, 0));
            rec.nickname = cutUtf8(readField(r, recSize, 4, 24), LoginHistoryRecord::kNicknameWidth - 1);
            password = readField(r, recSize, 28, 20);
            rec.avatar = cutUtf8(readField(r, recSize, 48, 64), LoginHistoryRecord::kAvatarWidth - 1);
        }
        if (rec.account.isEmpty() || seen.contains(rec.account))
            continue; // the first (newest) occurrence wins
        seen.insert(rec.account);
        // Files of earlier versions kept the password in the clear; it moves to
        // the credential store on the next save.
        rec.unstored = !password.isEmpty();
        // A password found in the file takes precedence over the store. With neither a file
        // password nor a store it stays empty.
        rec.password = rec.unstored ? QString::fromUtf8(password)
                       : store_     ? store_->Read(QString::fromUtf8(rec.account))
                                    : QString();
        records_.push_back(rec);
    }
}

QByteArray LoginHistory::Serialize() const
{
    const int n = records_.size();
    // Two records give 8 + 2 * 124 + 1 = 257 bytes. The zero fill provides the padding and the end
    // zero of each text, which writeField does not write.
    QByteArray buf(8 + n * LoginHistoryRecord::kSize + 1, '\0');
    wire::WriteU32(buf.data(), uint32_t(kVersion));
    wire::WriteU32(buf.data() + 4, uint32_t(n));
    for (int i = 0; i < n; ++i) {
        const int base = 8 + i * LoginHistoryRecord::kSize;
        const LoginHistoryRecord& rec = records_[i];
        writeField(buf, base, LoginHistoryRecord::kAccountWidth, rec.account);
        writeField(buf, base + 16, LoginHistoryRecord::kNicknameWidth, rec.nickname);
        // password field stays zero
        writeField(buf, base + 60, LoginHistoryRecord::kAvatarWidth, rec.avatar);
    }
    return buf;
}

bool LoginHistory::Save(const QString& path)
{
    if (store_) {
        for (LoginHistoryRecord& rec : records_) {
            // A failed write leaves the mark set, so the next Save tries this password again. The
            // method's result tells of the file alone.
            if (rec.unstored && !rec.password.isEmpty())
                rec.unstored = !store_->Write(QString::fromUtf8(rec.account), rec.password);
        }
    }
    const QByteArray data = Serialize();
    char* buffer = new char[static_cast<size_t>(data.size())];
    std::memcpy(buffer, data.constData(), static_cast<size_t>(data.size()));
    return WriteFile(path.toLocal8Bit().toStdString(), buffer, static_cast<size_t>(data.size()));
}

void LoginHistory::Add(const QString& account, const QString& nickname, const QString& avatar,
                       const QString& password)
{
    LoginHistoryRecord rec;
    // Cut before the lookup below, so an overlong account matches its stored form and moves to the
    // head instead of being listed twice.
    rec.account = cutUtf8(account.toUtf8(), LoginHistoryRecord::kAccountWidth - 1);
    rec.nickname = cutUtf8(nickname.toUtf8(), LoginHistoryRecord::kNicknameWidth - 1);
    rec.avatar = cutUtf8(avatar.toUtf8(), LoginHistoryRecord::kAvatarWidth - 1);
    rec.password = password;
    // Nothing reaches the credential store here; the mark makes the next Save do it.
    rec.unstored = true;
    const int old = IndexOf(rec.account);
    if (old >= 0)
        records_.remove(old);
    records_.prepend(rec);
    // With 100 accounts listed, a new one makes 101 and the last, oldest one goes. Its password is
    // removed first, while the record can still supply the account name.
    while (records_.size() > kMaxRecords) {
        if (store_)
            store_->Remove(QString::fromUtf8(records_.last().account));
        records_.removeLast();
    }
}

bool LoginHistory::Remove(const QString& account)
{
    const int i = IndexOf(account.toUtf8());
    if (i < 0)
        return false;
    // The store forgets the password at once, whereas the file lists the account until the next
    // Save.
    if (store_)
        store_->Remove(QString::fromUtf8(records_[i].account));
    records_.remove(i);
    return true;
}

// An empty result means either an unknown account or one without a remembered password.
QString LoginHistory::PasswordOf(const QString& account) const
{
    const int i = IndexOf(account.toUtf8());
    return i < 0 ? QString() : records_[i].password;
}

// Compares bytes, so case matters. The search runs from the newest record and gives -1 when there
// is no match.
int LoginHistory::IndexOf(const QByteArray& account) const
{
    for (int i = 0; i < records_.size(); ++i) {
        if (records_[i].account == account)
            return i;
    }
    return -1;
}
