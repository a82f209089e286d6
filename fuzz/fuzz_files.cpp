// libFuzzer target: the loaders of the files the client reads back from the
// installation folder. The first input byte picks the file, the rest is its
// content: the login history, the per-user settings, config.ini, the gift,
// level and car caches and the stored lottery record. Files are read from
// the fuzzer's working folder, as the program reads its own.

#include "core/inifile.h"
#include "core/logger.h"
#include "core/resourceinfo.h"
#include "core/rollrecord.h"
#include "core/userconfig.h"
#include "shell/loginhistory.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>

namespace {
enum Kind { History, UserSettings, Ini, GiftCache, LevelCache, CarCache, Roll, KindCount };

QString PathFor(int kind)
{
    return QStringLiteral("file%1.bin").arg(kind);
}

bool WriteInput(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

volatile size_t g_seen = 0; // keeps the reads below from being optimised away

// Every text the loaders produced is read once, as a window would.
size_t Touch(const std::string& text)
{
    return text.size();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    CLogger::GetInstance()->SetLevel(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int kind = data[0] % KindCount;
    const QByteArray content(reinterpret_cast<const char*>(data + 1), int(size - 1));
    size_t seen = 0;
    switch (kind) {
    case History: {
        if (!WriteInput(PathFor(kind), content))
            return 0;
        LoginHistory history; // no credential store: nothing leaves the process
        history.Load(PathFor(kind));
        for (const LoginHistoryRecord& rec : history.Records())
            seen += size_t(rec.account.size() + rec.nickname.size() + rec.avatar.size() + rec.password.size());
        break;
    }
    case UserSettings: {
        if (!WriteInput(PathFor(kind), content))
            return 0;
        UserConfig config;
        config.Load(PathFor(kind));
        seen += size_t(config.ToJson().size());
        break;
    }
    case Ini: {
        if (!WriteInput(PathFor(kind), content))
            return 0;
        IniFile ini;
        ini.Load(PathFor(kind).toStdString());
        seen += Touch(ini.GetString("config", "app", ""));
        seen += size_t(ini.GetInt("config", "skin", 0));
        break;
    }
    case GiftCache:
        for (const GiftInfo& gift : ResourceCache::DecodeGiftCache(content))
            seen += Touch(gift.name) + Touch(gift.icon) + Touch(gift.effect) + Touch(gift.gif) + Touch(gift.category);
        break;
    case LevelCache:
        seen += ResourceCache::DecodeLevelCache(content).size();
        break;
    case CarCache:
        seen += ResourceCache::DecodeCarCache(content).size();
        break;
    case Roll: {
        RollRecord roll;
        if (DecodeRollRecord(content.constData(), content.size(), &roll))
            seen += Touch(roll.srcNickname) + Touch(roll.toNickname) + Touch(roll.total) + Touch(roll.time);
        break;
    }
    default:
        break;
    }
    g_seen = seen;
    return 0;
}
