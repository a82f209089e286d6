/*
 * Drives the CLogger singleton from the test thread and checks what it produces in two places: the
 * lines handed to a capture hook and the bytes in the log file. A fake clock supplies the time, so
 * file names, line prefixes and rotation are exact. The clock and hook are installed once; before
 * each test or data row the folder, time and captured lines are renewed, and afterwards the logger
 * is stopped. The clock callback doubles as a gate that can hold the logger's writer thread, which
 * makes queue overflow repeatable.
 */
#include "core/logger.h"
#include "platform/threadid.h"

#include <QtTest>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

// The logger is a process-wide singleton: every test starts and stops it itself.
class tst_Logger : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void refusedBeforeInit();
    void lineFormat_data();
    void lineFormat();
    void linesReachFileNamedAfterOpeningHour();
    void levelFilter();
    void levelFromEnvironment_data();
    void levelFromEnvironment();
    void messageSizeLimit_data();
    void messageSizeLimit();
    void rotation_data();
    void rotation();
    void overflowNoticeBeforeBatch();
    void initFailures();

private:
    // Builds UTC milliseconds. This matches the times in log lines and file names because
    // initTestCase sets the process time zone to UTC.
    static int64_t At(int y, int mo, int d, int h, int mi, int s, int ms = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
    }
    // Returns a copy taken under the lock, so a test can compare it while the hook may still
    // append.
    QStringList Captured()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return captured_;
    }
    // A file that cannot be opened reads as empty, which lets QTRY_VERIFY poll for content before
    // the file exists.
    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Returns the log folder, or an empty string when Init fails, so callers check isEmpty()
    // first. In a new temporary folder neither "log" nor "sub" exists, so Init has to create both
    // levels. A second call within one test reuses the same folder.
    QString Start(int hours = 2)
    {
        const QString dir = tmp_->path() + "/log/sub";
        if (CLogger::GetInstance()->Init(dir.toLocal8Bit().constData(), "client_12345", hours) != 0)
            return QString();
        return dir;
    }

    std::unique_ptr<QTemporaryDir> tmp_;
    std::mutex mutex_;
    QStringList captured_;
    // Atomic because tests move the time while the writer thread reads it through the clock
    // callback.
    std::atomic<int64_t> now_{0};
    std::thread::id mainThread_;
    // Gate that holds the writer inside its clock read, so lines pile up in the queue.
    std::mutex gateMutex_;
    // gateMutex_ guards gateClosed_. writerAtGate_ is atomic instead, because the test polls it
    // without taking the lock.
    std::condition_variable gateCond_;
    bool gateClosed_ = false;
    std::atomic<bool> writerAtGate_{false};
};

void tst_Logger::initTestCase()
{
    // The zone must be in place before the logger converts a time; with another local zone the
    // expected hour in names and prefixes would be off.
    qputenv("TZ", "UTC");
    tzset();
    // Must be stored before the clock is installed, since the callback compares against it. The
    // test thread has to pass the gate freely: it logs lines while the gate is closed and is also
    // the one that opens it.
    mainThread_ = std::this_thread::get_id();
    CLogger::GetInstance()->SetClock([this] {
        if (std::this_thread::get_id() != mainThread_) {
            std::unique_lock<std::mutex> lock(gateMutex_);
            if (gateClosed_) {
                writerAtGate_ = true;
                // Waiting releases gateMutex_, so the test can take it to open the gate. The
                // predicate keeps a spurious wakeup from letting the writer through.
                gateCond_.wait(lock, [this] { return !gateClosed_; });
            }
        }
        return now_.load();
    });
    CLogger::GetInstance()->SetCaptureHook([this](int, const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        captured_ << QString::fromStdString(line);
    });
}

void tst_Logger::init()
{
    tmp_.reset(new QTemporaryDir);
    QVERIFY(tmp_->isValid());
    // The base time of most expectations: it gives the prefix "2026-12-13 22:15:04.123" and the
    // file hour 2026121322.
    now_ = At(2026, 12, 13, 22, 15, 4, 123);
    std::lock_guard<std::mutex> lock(mutex_);
    captured_.clear();
}

// Also runs after a test that failed halfway, when the gate may still be closed. It is opened
// before Stop so that a held writer can go on. The level returns to 0 because levelFilter changes
// it on the shared instance.
void tst_Logger::cleanup()
{
    {
        std::lock_guard<std::mutex> lock(gateMutex_);
        gateClosed_ = false;
    }
    gateCond_.notify_all();
    CLogger::GetInstance()->Stop(false);
    CLogger::GetInstance()->SetLevel(0);
}

void tst_Logger::refusedBeforeInit()
{
    CLogger* log = CLogger::GetInstance();
    // Four calls are refused with -1, but the hook receives just the two that carry text; the null
    // ones leave no line.
    QCOMPARE(log->Log(LogLevel::Error, "early %s", "line"), -1);
    QCOMPARE(log->LogStr("early plain"), -1);
    QCOMPARE(log->Log(LogLevel::Error, nullptr), -1);
    QCOMPARE(log->LogStr(nullptr), -1);
    QCOMPARE(Captured().size(), 2); // the hook sees lines even while idle

    const QString dir = Start();
    QVERIFY(!dir.isEmpty());
    // The path is taken while the logger runs. The file is read right after Stop(true) without
    // polling, so the check relies on that call writing out what is queued.
    const QString path = QString::fromStdString(log->CurrentPath());
    QCOMPARE(log->LogStr("after init"), 0);
    log->Stop(true);
    const QByteArray content = ReadAll(path);
    QVERIFY(content.contains("after init"));
    QVERIFY(!content.contains("early"));
    // Stopped again: refused.
    QCOMPARE(log->LogStr("after stop"), -1);
}

// "%1" in the expected text stands for the thread id and is filled in by lineFormat. Levels
// outside 0 to 5, such as 7 and 100, are labelled INFO rather than refused.
void tst_Logger::lineFormat_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected"); // after the thread id

    QTest::newRow("error") << 4 << QByteArray("[ZEGO_TOKEN] login handler is null roomid:1001 retry:0")
                           << QByteArray("[ERROR][%1] [ZEGO_TOKEN] login handler is null roomid:1001 retry:0\n");
    QTest::newRow("trace") << 0 << QByteArray("t") << QByteArray("[TRACE][%1] t\n");
    QTest::newRow("debug") << 1 << QByteArray("d") << QByteArray("[DEBUG][%1] d\n");
    QTest::newRow("info") << 2 << QByteArray("i") << QByteArray("[INFO][%1] i\n");
    QTest::newRow("warn") << 3 << QByteArray("w") << QByteArray("[WARN][%1] w\n");
    QTest::newRow("fatal") << 5 << QByteArray("f") << QByteArray("[FATAL][%1] f\n");
    QTest::newRow("unknown level 7") << 7 << QByteArray("x") << QByteArray("[INFO][%1] x\n");
    QTest::newRow("level 100") << 100 << QByteArray("x") << QByteArray("[INFO][%1] x\n");
    QTest::newRow("own line feed kept single") << 2 << QByteArray("done\n") << QByteArray("[INFO][%1] done\n");
    // QString::arg replaces the numbered marker %1 alone, so "%d" and "%s" survive in the expected
    // text as well.
    QTest::newRow("percent passes through %s") << 2 << QByteArray("100%d %s") << QByteArray("[INFO][%1] 100%d %s\n");
}

void tst_Logger::lineFormat()
{
    QFETCH(int, level);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QVERIFY(!Start().isEmpty());
    // The other rows go through "%s", so percent signs in their text are data and not format
    // directives.
    if (level == 4) // the documented example, formatted with its values
        QCOMPARE(CLogger::GetInstance()->Log(level, "[ZEGO_TOKEN] login handler is null roomid:%d retry:%d", 1001, 0), 0);
    else
        QCOMPARE(CLogger::GetInstance()->Log(level, "%s", text.constData()), 0);
    // The id is that of the calling thread, not of the writer thread. The list is compared without
    // waiting, so the hook must have run before Log returned, and exactly once.
    const QString want = "2026-12-13 22:15:04.123 " + QString::fromUtf8(expected).arg(CurrentThreadId());
    QCOMPARE(Captured(), QStringList{want});
}

void tst_Logger::linesReachFileNamedAfterOpeningHour()
{
    const QString dir = Start();
    QVERIFY(!dir.isEmpty());
    // The name is the base name, an underscore, then year, month, day and hour of the opening
    // time: 22:15 gives 2026121322.
    const QString path = dir + "/client_12345_2026121322.log";
    QCOMPARE(QString::fromStdString(CLogger::GetInstance()->CurrentPath()), path);
    QCOMPARE(CLogger::GetInstance()->LogInfo("room %d", 7), 0);
    // LogStr takes its text literally, so "%d" must reach the file unchanged.
    QCOMPARE(CLogger::GetInstance()->LogStr("plain %d"), 0);
    // The file is filled by another thread, hence the polling. Waiting for the last line is
    // enough, as the next check then compares the whole content in order; captured lines already
    // end in a line feed and are joined without a separator.
    QTRY_VERIFY(ReadAll(path).contains("plain %d"));
    QCOMPARE(QString::fromUtf8(ReadAll(path)), Captured().join(QString()));

    // A second Init appends to the same file instead of truncating it.
    QVERIFY(!Start().isEmpty());
    // Init was called again here without a Stop in between, while the hour and thus the file name
    // stayed the same.
    QCOMPARE(CLogger::GetInstance()->LogStr("again"), 0);
    CLogger::GetInstance()->Stop(true);
    const QByteArray content = ReadAll(path);
    QVERIFY(content.contains("room 7"));
    QVERIFY(content.endsWith("] again\n"));
}

void tst_Logger::levelFilter()
{
    const QString dir = Start();
    QVERIFY(!dir.isEmpty());
    const QString path = QString::fromStdString(CLogger::GetInstance()->CurrentPath());
    // A filtered line counts as success: it returns 0, unlike the -1 of a stopped logger, and does
    // not reach the hook. Of the five calls below two are captured. LogStr has no level argument,
    // yet it is hidden at 4 too.
    CLogger::GetInstance()->SetLevel(4);
    QCOMPARE(CLogger::GetInstance()->Log(LogLevel::Info, "hidden %d", 1), 0);
    QCOMPARE(CLogger::GetInstance()->LogStr("hidden plain"), 0);
    QCOMPARE(CLogger::GetInstance()->Log(LogLevel::Warn, "hidden warn"), 0);
    QCOMPARE(CLogger::GetInstance()->Log(LogLevel::Error, "shown %d", 2), 0);
    QCOMPARE(CLogger::GetInstance()->Log(LogLevel::Fatal, "shown fatal"), 0);
    CLogger::GetInstance()->Stop(true);
    const QByteArray content = ReadAll(path);
    QVERIFY(!content.contains("hidden"));
    QVERIFY(content.contains("[ERROR]"));
    QVERIFY(content.contains("] shown 2\n"));
    QVERIFY(content.contains("[FATAL]"));
    QCOMPARE(Captured().size(), 2);
}

// The expected 4 is the fallback passed by the test. A value counts when it is one digit from 0 to
// 5; "01" falls back although it would parse as 1.
void tst_Logger::levelFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("value"); // empty: unset
    QTest::addColumn<int>("level");
    QTest::newRow("unset") << QByteArray() << 4;
    QTest::newRow("trace") << QByteArray("0") << 0;
    QTest::newRow("fatal") << QByteArray("5") << 5;
    QTest::newRow("too high") << QByteArray("6") << 4;
    QTest::newRow("negative") << QByteArray("-1") << 4;
    QTest::newRow("two digits") << QByteArray("01") << 4;
    QTest::newRow("word") << QByteArray("debug") << 4;
}

void tst_Logger::levelFromEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(int, level);
    if (value.isEmpty())
        qunsetenv("OSTRA_LOG_LEVEL");
    else
        qputenv("OSTRA_LOG_LEVEL", value);
    QCOMPARE(CLogger::LevelFromEnvironment(4), level);
    // Removed again because the environment is shared by the whole process.
    qunsetenv("OSTRA_LOG_LEVEL");
}

// The limit leaves room for a terminator: kMaxMessage - 1 characters are kept, kMaxMessage are
// not.
void tst_Logger::messageSizeLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("kept");
    QTest::newRow("just fits") << int(CLogger::kMaxMessage - 1) << true;
    QTest::newRow("one too many") << int(CLogger::kMaxMessage) << false;
    QTest::newRow("two million") << 2000000 << false;
}

void tst_Logger::messageSizeLimit()
{
    QFETCH(int, length);
    QFETCH(bool, kept);
    QVERIFY(!Start().isEmpty());
    const std::string text(size_t(length), 'x');
    QCOMPARE(CLogger::GetInstance()->Log(LogLevel::Info, "%s", text.c_str()), 0);
    QCOMPARE(CLogger::GetInstance()->LogStr(text.c_str()), 0);
    const QStringList lines = Captured();
    QCOMPARE(lines.size(), 2);
    for (const QString& line : lines) {
        // An oversized message is replaced, not refused or shortened: both calls return 0 and one
        // fixed line takes the place of the text.
        if (kept) {
            QVERIFY(line.endsWith("] " + QString(length, 'x') + "\n"));
        } else {
            QVERIFY(line.endsWith("] log message is too large\n"));
        }
    }
}

// The interval runs from the opening time, not from the full hour: opened at 22:15:00 with 2
// hours, 00:14:59 still belongs to the first file and 00:15:00 starts a new one. The new name
// takes the hour of the line that triggers it, so a line at 03:00 a day later gives 2026121503.
void tst_Logger::rotation_data()
{
    QTest::addColumn<int>("hours");
    QTest::addColumn<int64_t>("stay");   // last time still in the first file
    QTest::addColumn<int64_t>("rotate"); // first time in a new file
    QTest::addColumn<QString>("newName");
    QTest::newRow("2 hours") << 2 << At(2026, 12, 14, 0, 14, 59) << At(2026, 12, 14, 0, 15, 0)
                             << "client_12345_2026121400.log";
    QTest::newRow("0 means 2 hours") << 0 << At(2026, 12, 14, 0, 14, 59) << At(2026, 12, 14, 0, 15, 0)
                                     << "client_12345_2026121400.log";
    QTest::newRow("1 hour") << 1 << At(2026, 12, 13, 23, 14, 59) << At(2026, 12, 13, 23, 15, 0)
                            << "client_12345_2026121323.log";
    QTest::newRow("first line long after") << 2 << At(2026, 12, 14, 0, 14, 59) << At(2026, 12, 15, 3, 0, 0)
                                           << "client_12345_2026121503.log";
}

void tst_Logger::rotation()
{
    QFETCH(int, hours);
    QFETCH(int64_t, stay);
    QFETCH(int64_t, rotate);
    QFETCH(QString, newName);
    CLogger* log = CLogger::GetInstance();
    // Drops the 4.123 seconds set by init(), which would leave 00:15:00 short of two full hours.
    // It must precede Start, which fixes the opening time.
    now_ = At(2026, 12, 13, 22, 15, 0);
    const QString dir = Start(hours);
    QVERIFY(!dir.isEmpty());
    const QString first = dir + "/client_12345_2026121322.log";

    QCOMPARE(log->LogStr("line a"), 0);
    // Each line must be in the file before the clock moves, because the writer reads the clock
    // itself and could otherwise handle this line at the later time.
    QTRY_VERIFY(ReadAll(first).contains("line a"));
    now_ = stay;
    QCOMPARE(log->LogStr("line b"), 0);
    QTRY_VERIFY(ReadAll(first).contains("line b"));
    QCOMPARE(QString::fromStdString(log->CurrentPath()), first);

    now_ = rotate;
    QCOMPARE(log->LogStr("line c"), 0);
    QTRY_VERIFY(ReadAll(dir + "/" + newName).contains("line c"));
    QCOMPARE(QString::fromStdString(log->CurrentPath()), dir + "/" + newName);
    QVERIFY(!ReadAll(first).contains("line c"));
    // Also shows that a long silence creates no files for the intervals skipped.
    QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 2);
}

void tst_Logger::overflowNoticeBeforeBatch()
{
    CLogger* log = CLogger::GetInstance();
    QVERIFY(!Start().isEmpty());
    const QString path = QString::fromStdString(log->CurrentPath());
    {
        std::lock_guard<std::mutex> lock(gateMutex_);
        gateClosed_ = true;
    }
    writerAtGate_ = false;
    QCOMPARE(log->LogStr("first"), 0);
    // Once "first" has left the queue, the queue is empty and nothing drains it, so the counts
    // below are exact.
    QTRY_VERIFY(writerAtGate_.load()); // the writer has taken "first" and waits

    const int total = 70000;
    int queued = 0;
    int refused = 0;
    for (int i = 0; i < total; ++i) {
        const int rc = log->Log(LogLevel::Info, "n%d", i);
        (rc == 0 ? queued : refused)++;
    }
    // The limit is 65536: of 70000 lines, n0 to n65535 are queued and the remaining 4464 are
    // refused with a non-zero result.
    QCOMPARE(queued, int(CLogger::kQueueLimit));
    QCOMPARE(refused, total - int(CLogger::kQueueLimit));
    {
        std::lock_guard<std::mutex> lock(gateMutex_);
        gateClosed_ = false;
    }
    gateCond_.notify_all();
    log->Stop(true);

    const QList<QByteArray> lines = ReadAll(path).split('\n');
    // The parts are "first", the notice, 65536 queued lines and the empty rest after the last line
    // feed, 65539 in total. The notice stands before the batch although the drops came after those
    // lines were queued. With n0 at index 2, n65535 is at 65537.
    QCOMPARE(lines.size(), 2 + int(CLogger::kQueueLimit) + 1); // last split part is empty
    QVERIFY(lines[0].endsWith("] first"));
    QVERIFY(lines[1].contains("[WARN]"));
    QVERIFY(lines[1].endsWith("] logger queue is full, dropped 4464 messages"));
    QVERIFY(lines[2].endsWith("] n0"));
    QVERIFY(lines[1 + int(CLogger::kQueueLimit)].endsWith("] n65535"));
}

void tst_Logger::initFailures()
{
    CLogger* log = CLogger::GetInstance();
    // A null folder, a null base name and an empty folder are each rejected by the return value.
    QCOMPARE(log->Init(nullptr, "base", 2), -1);
    QCOMPARE(log->Init("dir", nullptr, 2), -1);
    QCOMPARE(log->Init("", "base", 2), -1);

    // A folder that cannot be created: a plain file stands in its way.
    QFile blocker(tmp_->path() + "/blocker");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray dir = (tmp_->path() + "/blocker/log").toLocal8Bit();
    QCOMPARE(log->Init(dir.constData(), "client_1", 2), -1);
    // A failed Init leaves the logger refusing lines, just as before the first one.
    QCOMPARE(log->LogStr("refused"), -1);

    // A later good Init runs again.
    QVERIFY(!Start().isEmpty());
    QCOMPARE(log->LogStr("accepted"), 0);
}

QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_logger.moc"
