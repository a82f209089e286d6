// user.cfg: defaults, a round trip of every key, damaged files, and saves that
// fail without harming the file already there.

#include "core/userconfig.h"

#include "core/tdatawork.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives a marker text instead of empty bytes, so a comparison can
// tell a lost file from an empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A short write counts as failure. The file is closed on return, so the bytes are there for the
// Load() that follows.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every member away from its default.
UserConfig NonDefault()
{
    // The device, volume and video numbers are all different, so two keys swapped in the mapping
    // show up. A new key in the JSON needs a value here too, or the loop at the end of
    // roundTripOfEveryKey() fails.
    UserConfig c;
    c.audio_input_device_id = 1;
    c.audio_output_device_id = 2;
    c.audio_input_volume = 3;
    c.audio_input_mute = true;
    c.audio_input_enforce = true;
    c.audio_output_volume = 4;
    c.audio_output_mute = true;
    c.video_input_device_id = 5;
    c.video_format = 6;
    c.video_resolution = 7;
    c.room_shield_private_chat = true;
    c.room_shield_shock = true;
    c.room_shield_public_chat = true;
    c.room_shield_temp_pub_notice = true;
    c.room_shield_gift_info = true;
    c.room_shield_inout_msg = true;
    c.room_shield_scene_info = true;
    c.room_shield_scene_flash = true;
    c.room_auto_open_private_mic = true;
    // Text outside ASCII, quotes and a line break must survive both UTF-8 encoding and JSON
    // escaping.
    c.auto_reply = QString::fromUtf8("稍后回复 \"quoted\"\n");
    c.room_show_public_chat_sub_screen = false;
    c.room_show_private_chat_sub_screen = true;
    c.RoomInputFontName = "Noto Sans";
    c.RoomInputFontColor = QColor(0x12, 0xAB, 0xEF);
    c.RoomInputBontBold = true;
    c.RoomInputFontItalic = true;
    c.RoomInputFontUnderline = true;
    c.RoomInputFontSize = 24;
    c.NotifyMsgFontName = "DejaVu";
    c.NotifyMsgFontColor = QColor(0, 0x80, 0);
    c.NotifyMsgBontBold = true;
    c.NotifyMsgFontItalic = true;
    c.NotifyMsgFontUnderline = true;
    c.NotifyMsgFontSize = 9;
    return c;
}

// Member-by-member equality (the class has no operator== of its own).
bool Same(const UserConfig& a, const UserConfig& b)
{
    // This sees only what ToJson() writes: a member left out there would compare as equal, which
    // is why some tests also compare members directly.
    return a.ToJson() == b.ToJson();
}

} // namespace

class TestUserConfig : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void defaults();
    void roundTripOfEveryKey();
    void damagedFilesChangeNothing_data();
    void damagedFilesChangeNothing();
    void partialAndOddValues();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void appContextPath();

private:
    // A folder whose path holds "%2", as an installation folder may.
    QTemporaryDir tmp_{QDir::tempPath() + QStringLiteral("/ostra%2home-XXXXXX")};
};

void TestUserConfig::initTestCase()
{
    QVERIFY(tmp_.isValid());
    qputenv("OSTRA_HOME", tmp_.path().toUtf8());
}

void TestUserConfig::defaults()
{
    UserConfig c;
    // A missing file makes Load() return false and leaves the object at its defaults, which the
    // checks below read.
    QVERIFY(!c.Load(tmp_.filePath("none/user.cfg")));
    const QJsonObject o = QJsonDocument::fromJson(c.ToJson()).object();
    QCOMPARE(o.size(), UserConfigKey::Count);
    QCOMPARE(o.value("room_show_public_chat_sub_screen"), QJsonValue(true));
    QCOMPARE(o.value("room_show_private_chat_sub_screen"), QJsonValue(false));
    QCOMPARE(o.value("RoomInputFontName"), QJsonValue("SimSun"));
    QCOMPARE(o.value("NotifyMsgFontColor"), QJsonValue("#FF0000"));
    QCOMPARE(o.value("RoomInputFontSize"), QJsonValue(18));
    QCOMPARE(o.value("auto_reply"), QJsonValue(""));
    QCOMPARE(o.value("audio_input_volume"), QJsonValue(0));
    // These two keys are spelled "Bont" in the file, so the spelling is part of the format.
    QVERIFY(o.contains("RoomInputBontBold") && o.contains("NotifyMsgBontBold"));
}

void TestUserConfig::roundTripOfEveryKey()
{
    // The "rt" folder does not exist yet, so Save() has to create it.
    const QString path = tmp_.filePath("rt/user.cfg");
    const UserConfig written = NonDefault();
    QVERIFY(written.Save(path));
    UserConfig read;
    // Makes sure the objects differ beforehand; otherwise a Load() that did nothing would pass.
    QVERIFY(!Same(read, written));
    QVERIFY(read.Load(path));
    QVERIFY(Same(read, written));
    // Every member compared on its own, so a key that the table drops shows up here.
    QCOMPARE(read.auto_reply, written.auto_reply);
    QCOMPARE(read.RoomInputFontColor, written.RoomInputFontColor);
    QCOMPARE(read.NotifyMsgFontColor, written.NotifyMsgFontColor);
    const QJsonObject o = QJsonDocument::fromJson(ReadAll(path)).object();
    QCOMPARE(o.size(), UserConfigKey::Count);
    QCOMPARE(o.value("RoomInputFontColor"), QJsonValue("#12ABEF"));
    QCOMPARE(o.value("audio_input_mute"), QJsonValue(true));
    QCOMPARE(o.value("video_resolution"), QJsonValue(7));
    QVERIFY(ReadAll(path).contains("\n    \"")); // indented layout
    // A fresh object differs from a default one in every key.
    const QJsonObject d = QJsonDocument::fromJson(UserConfig().ToJson()).object();
    // Guards NonDefault() itself: a key left at its default there would look restored even if
    // Load() skipped it.
    for (auto it = o.begin(); it != o.end(); ++it)
        QVERIFY2(d.value(it.key()) != it.value(), qPrintable(it.key()));
}

void TestUserConfig::damagedFilesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    // Valid JSON, but the top level is an array and not the object that Load() needs.
    QTest::newRow("array") << QByteArray("[{\"audio_input_volume\":5}]");
    QTest::newRow("not json") << QByteArray("audio_input_volume=5");
    // The volume pair is complete before the cut, yet 5 must not be taken over: nothing may be
    // assigned until the whole text has parsed.
    QTest::newRow("cut short") << QByteArray("{\"audio_input_volume\": 5, \"auto_re");
    // The explicit length keeps the leading zero byte; without it the array would end there and
    // repeat the empty case.
    QTest::newRow("binary") << QByteArray("\0\xff\xfe{", 4);
}

void TestUserConfig::damagedFilesChangeNothing()
{
    QFETCH(QByteArray, content);
    const QString path = tmp_.filePath("bad.cfg");
    QVERIFY(WriteBytes(path, content));
    // Starting away from the defaults also catches a Load() that resets the members before it
    // fails.
    UserConfig c = NonDefault();
    QVERIFY(!c.Load(path));
    QVERIFY(Same(c, NonDefault()));
}

void TestUserConfig::partialAndOddValues()
{
    const QString path = tmp_.filePath("partial.cfg");
    QVERIFY(WriteBytes(path, "{\"audio_input_volume\": 55, \"audio_input_mute\": 1, "
                             "\"RoomInputFontColor\": \"#00ff00\", \"NotifyMsgFontColor\": \"nocolour\", "
                             "\"video_format\": \"3\"}"));
    UserConfig c = NonDefault();
    QVERIFY(c.Load(path));
    QCOMPARE(c.audio_input_volume, 55);
    QCOMPARE(c.audio_input_mute, true);       // a number is not a JSON boolean: kept
    QCOMPARE(c.video_format, 6);              // text is not a number: kept
    QCOMPARE(c.RoomInputFontColor, QColor(0, 255, 0));
    // A text that is no colour does not keep the old value, as a wrong JSON type does: the green
    // from NonDefault() becomes red.
    QCOMPARE(c.NotifyMsgFontColor, QColor(255, 0, 0)); // no colour: red
    QCOMPARE(c.auto_reply, NonDefault().auto_reply);
    QCOMPARE(UserConfig::ColorToHex(c.RoomInputFontColor), QStringLiteral("#00FF00"));
    QCOMPARE(UserConfig::ColorToHex(QColor()), QStringLiteral("#000000"));
    // The short form doubles each digit, so a becomes AA.
    QCOMPARE(UserConfig::ParseColor("#abc"), QColor(0xAA, 0xBB, 0xCC));
}

void TestUserConfig::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("folder not writable") << "folder";
    QTest::newRow("write cut short") << "fsize";
}

void TestUserConfig::failedSaveKeepsOldFile()
{
    QFETCH(QString, how);
    const QString dir = tmp_.filePath("locked-" + how);
    const QString path = dir + "/user.cfg";
    // Creates both the folder and the old file that must survive the failed save.
    QVERIFY(NonDefault().Save(path));
    const QByteArray before = ReadAll(path);
    UserConfig other;
    // 4000 characters push the JSON well past the 512-byte limit set in the second case.
    other.auto_reply = QString(4000, 'x');

    bool saved = true;
    if (how == "folder") {
        // Root ignores permission bits; the immutable attribute stops it too.
        const bool root = geteuid() == 0;
        // Locking the folder blocks new, renamed and removed entries but not writes into the
        // existing user.cfg. The save therefore fails only if it goes through a new file in that
        // folder; writing in place would succeed and break the test.
        const bool locked = root ? QProcess::execute("chattr", {"+i", dir}) == 0
                                 : QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
        if (!locked)
            QSKIP("cannot make a folder unwritable here");
        saved = other.Save(path);
        // Unlocked before any check, because a failing check leaves the function at once and the
        // temporary folder could then not be removed.
        if (root)
            QProcess::execute("chattr", {"-i", dir});
        else
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        // The write fails after some bytes, as on a full disk.
        struct rlimit old;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        // Only the soft limit is lowered; the hard limit stays, so the old value can be put back
        // without special rights.
        small.rlim_cur = 512;
        // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that
        // Save() can report.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        saved = other.Save(path);
        // The limit holds for the whole process, including a test log written to a file, so it is
        // lifted before the checks run.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }
    QVERIFY(!saved);
    QCOMPARE(ReadAll(path), before);
    // Hidden files are listed too, so a temporary file left behind by the failed save would show
    // up.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"user.cfg"});
}

void TestUserConfig::appContextPath()
{
    TDataWork* dfg = TDataWork::GetInstance();
    // arg() applies to the literal alone, before the join, so the "%2" in the folder's name is
    // never treated as a placeholder.
    const QString path = tmp_.path() + QStringLiteral("/UserData/%1/user.cfg").arg(dfg->GetUserId());
    QCOMPARE(dfg->UserConfigPath(), path);
    QVERIFY(!dfg->LoadUserConfig()); // a first login has no file
    UserConfig* c = dfg->GetUserConfig();
    QCOMPARE(c, dfg->GetUserConfig());
    QVERIFY(Same(*c, UserConfig()));
    c->audio_output_volume = 77;
    QVERIFY(dfg->SaveUserConfig());
    const QJsonObject o = QJsonDocument::fromJson(ReadAll(path)).object();
    QCOMPARE(o.size(), UserConfigKey::Count);
    QCOMPARE(o.value("audio_output_volume"), QJsonValue(77));
    QCOMPARE(o.value("room_show_public_chat_sub_screen"), QJsonValue(true));
    // The changed value shows that Load really reads the file again, and that it fills the same
    // object: the pointer c stays in use.
    c->audio_output_volume = 1;
    QVERIFY(dfg->LoadUserConfig());
    QCOMPARE(c->audio_output_volume, 77);
}

QTEST_GUILESS_MAIN(TestUserConfig)
#include "tst_userconfig.moc"
