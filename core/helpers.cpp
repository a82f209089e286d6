/*
 * Independent helpers for file names, server addresses, processes, file writing and UTF-8 cutting;
 * they share no state. Names and addresses from a server are reduced or refused here before they
 * reach a path or a request. FileNameFromUrl only extracts, so its result has to pass
 * IsSafeFileName before use. The overloads taking a list or a lister hold the logic, and their
 * short counterparts feed them from the system.
 */
#include "core/helpers.h"

#include "core/logger.h"
#include "platform/processlist.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSaveFile>
#include <QUrl>

#include <memory>

namespace {

// Part after the last '\': Qt does not split at it on this platform.
QString AfterBackslash(const QString& name)
{
    const int pos = name.lastIndexOf(QLatin1Char('\\'));
    return pos >= 0 ? name.mid(pos + 1) : name;
}

} // namespace

std::string FileNameFromUrl(const std::string& url)
{
    const QString text = QString::fromUtf8(url.data(), int(url.size()));
    const QUrl parsed(text, QUrl::TolerantMode);
    if (parsed.isValid()) {
        const QString path = parsed.path(QUrl::FullyDecoded);
        if (!path.isEmpty()) {
            const QString name = AfterBackslash(QFileInfo(path).fileName());
            if (!name.isEmpty())
                return name.toStdString();
        }
    }

    std::string raw = url.substr(0, url.find_first_of("?#"));
    const size_t slash = raw.rfind('/');
    if (slash != std::string::npos && slash >= 1)
        return raw.substr(slash + 1);
    const size_t back = raw.rfind('\\');
    if (back != std::string::npos && back >= 1)
        return raw.substr(back + 1);
    return raw;
}

bool IsSafeFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // The last range covers the control characters 0x80 to 0x9f; letters such as 0xe9 pass.
        // Dots are refused only as the whole name, so "a..gif" is accepted.
        const ushort u = c.unicode();
        if (u == '/' || u == '\\' || u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            return false;
    }
    return true;
}

bool IsSafeFileName(const std::string& utf8Name)
{
    // A NUL byte would be lost by a C-string conversion; refuse it before decoding.
    if (utf8Name.find('\0') != std::string::npos)
        return false;
    return IsSafeFileName(QString::fromUtf8(utf8Name.data(), int(utf8Name.size())));
}

std::string PickMacAddress(const QStringList& hardwareAddresses)
{
    // The first usable entry wins, so the result depends on the order of the list.
    for (const QString& mac : hardwareAddresses) {
        if (!mac.isEmpty() && mac != QLatin1String("00:00:00:00:00:00"))
            return mac.toStdString();
    }
    return std::string();
}

std::string GetMacAddress()
{
    QStringList macs;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces)
        macs << iface.hardwareAddress();
    return PickMacAddress(macs);
}

std::string GetLocalIp()
{
    return "127.0.0.1";
}

bool KillOtherInstances(const QString& exeName, ProcessLister& lister)
{
    // An empty name would match process entries that have no image name.
    if (exeName.isEmpty())
        return false;
    const int64_t own = OwnProcessId();
    bool found = false;
    for (const ProcessEntry& p : lister.List()) {
        // Ids of 0 and below are skipped because on POSIX systems they address process groups, not
        // one process.
        if (p.pid <= 0 || p.pid == own || p.image.compare(exeName, Qt::CaseInsensitive) != 0)
            continue;
        // Set before the kill, so true means found, not ended.
        found = true;
        lister.Kill(p.pid); // not retried when it fails
        qDebug() << "kill old pid:" << p.pid;
    }
    return found;
}

bool KillOtherInstances(const QString& exeName)
{
    const std::unique_ptr<ProcessLister> lister = MakeDefaultProcessLister();
    return KillOtherInstances(exeName, *lister);
}

bool WriteFile(const std::string& path, char* buffer, size_t length)
{
    // Takes ownership before the first check, so the early returns release the buffer too.
    std::unique_ptr<char[]> owned(buffer);
    // A null buffer is fine with length 0 and writes an empty file.
    if (path.empty() || (!owned && length > 0))
        return false;
    QSaveFile file(QFile::decodeName(QByteArray(path.data(), int(path.size()))));
    // Unbuffered, so a short write (a full disk) is seen before the rename.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        CLogger::GetInstance()->Log(LogLevel::Warn, "cannot write file %s", path.c_str());
        return false;
    }
    const qint64 written = length > 0 ? file.write(owned.get(), qint64(length)) : 0;
    if (written != qint64(length)) {
        // After cancelWriting, commit discards the temporary file instead of renaming it over the
        // old one.
        file.cancelWriting();
        file.commit();
        CLogger::GetInstance()->Log(LogLevel::Warn, "write failed, file kept: %s", path.c_str());
        return false;
    }
    if (!file.commit()) {
        CLogger::GetInstance()->Log(LogLevel::Warn, "write failed, file kept: %s", path.c_str());
        return false;
    }
    return true;
}

QUrl ServerWebUrl(const QString& address)
{
    const QString text = address.trimmed();
    const QUrl url(text.startsWith(QLatin1String("//")) ? QStringLiteral("http:") + text : text,
                   QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return QUrl();
    return url;
}

size_t Utf8CutLength(const char* text, size_t len, size_t max)
{
    if (len <= max)
        return len;
    // Step back over at most three continuation bytes to the start of the
    // character that would be split.
    size_t cut = max;
    for (int i = 0; i < 3 && cut > 0; ++i) {
        // Looks at the first byte left out, which exists because len is above max. For the bytes
        // 61 E2 82 AC with max 3, AC and 82 are continuation bytes, E2 is not, so the cut is 1.
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80)
            return cut;
        --cut;
    }
    // Checks the byte reached after the last step back, the start of a four-byte character. If
    // that is a continuation byte too, the text is broken and is cut at max.
    return (static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80 ? cut : max;
}

std::string CutUtf8(const std::string& text, size_t maxBytes)
{
    return text.substr(0, Utf8CutLength(text.data(), text.size(), maxBytes));
}
