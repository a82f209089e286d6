// GiftDownloadBatch: one file after the other, existing files skipped, failures
// logged and passed over, hostile names refused, one download per target.

#include "core/giftdownloadbatch.h"

#include "tools/testwebserver/testwebserver.h"
#include "web_test_util.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs GiftDownloadBatch against a local web server and judges it by its log lines, the server's
// request counts and the files left on disk. The log, the server and the base folder are shared by
// the slots; init clears only the log, so each test uses paths of its own or compares with an
// earlier count. Batches are created with new and delete themselves once finished, which is why
// the tests watch them through a QPointer and do not delete them.
class TestGiftDownloadBatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { log_->Clear(); }
    void logsInOrder();
    void emptyList();
    void hostileNamesRefused();
    void sameTargetDownloadedOnce();

private:
    std::vector<std::string> Lines(const char* prefix) const;
    std::unique_ptr<LogCapture> log_;
    TestWebServer server_;
    QTemporaryDir base_;
};

void TestGiftDownloadBatch::initTestCase()
{
    log_.reset(new LogCapture());
    QVERIFY(server_.Listen());
    QVERIFY(base_.isValid());
}

// The batch's own lines, without their time stamps.
std::vector<std::string> TestGiftDownloadBatch::Lines(const char* prefix) const
{
    std::vector<std::string> out;
    for (const std::string& line : log_->Lines()) {
        // Searching for the dot from the match onwards skips dots in the time stamp: "gift
        // resource download batch finished. total=3" is kept up to "finished". With no dot at all,
        // substr runs to the end of the line.
        const size_t at = line.find(prefix);
        if (at != std::string::npos)
            out.push_back(line.substr(at, line.find('.', at) - at));
    }
    return out;
}

void TestGiftDownloadBatch::logsInOrder()
{
    const QString dir = base_.filePath("skin/res_gift");
    QDir().mkpath(dir);
    QFile have(dir + "/have.png");
    QVERIFY(have.open(QIODevice::WriteOnly));
    have.write("old");
    have.close();
    // Only new.png gets content on the server; fail.png is left unset so that its download fails
    // in the middle of the list.
    server_.SetFile("/p/new.png", "new");
    auto* batch = new GiftDownloadBatch(base_.path(), "skin/res_gift",
        {server_.Url("/p/have.png").toStdString(), server_.Url("/p/fail.png").toStdString(),
         server_.Url("/p/new.png").toStdString()});
    QPointer<QObject> alive(batch);
    batch->Start();
    QTRY_VERIFY_WITH_TIMEOUT(log_->Contains("batch finished. total=3"), 10000);
    // The second "queued" has to follow "failed", which shows that a download starts only after
    // the one before it has ended.
    const std::vector<std::string> want{"gift resource already exists", "gift resource download queued",
                                        "gift resource download failed", "gift resource download queued",
                                        "gift resource download success", "gift resource download batch finished"};
    QCOMPARE(Lines("gift resource "), want);
    QTRY_VERIFY(alive.isNull()); // deleted itself
    QCOMPARE(server_.CountFor("/p/have.png"), 0);
    // The failed download must leave no fail.png behind, not even an empty one.
    QCOMPARE(FolderEntries(dir), (QStringList{"have.png", "new.png"}));
}

void TestGiftDownloadBatch::emptyList()
{
    auto* batch = new GiftDownloadBatch(base_.path(), "skin/x", {});
    QPointer<QObject> alive(batch);
    batch->Start();
    // No event loop runs between Start() and this check, so an empty batch has to finish inside
    // Start(); only its deletion may come later.
    QVERIFY(log_->Contains("gift resource download batch finished. total=0"));
    QTRY_VERIFY(alive.isNull());
}

void TestGiftDownloadBatch::hostileNamesRefused()
{
    // Answering every path makes a request sent by mistake succeed and show up in the checks
    // below.
    server_.SetHandler([](const WebRequest&, WebResponse* out) {
        out->body = "should not be fetched";
        return true;
    });
    const int before = server_.Requests().size();
    const QString host = server_.BaseUrl();
    std::vector<std::string> urls;
    // Decoded, these tails end in "..", in nothing, or in names with the control characters 1, 0
    // and 10.
    for (const char* tail : {"/x%5C..", "/a%01b.png", "/..", "/", "/z%00.png", "/d/%0A.png"})
        urls.push_back((host + tail).toStdString());
    urls.push_back("");
    auto* batch = new GiftDownloadBatch(base_.path(), "skin/hostile", urls);
    batch->Start();
    // Refused names count towards the total: six tails and the empty address make 7.
    QTRY_VERIFY_WITH_TIMEOUT(log_->Contains("batch finished. total=7"), 5000);
    QCOMPARE(log_->Count("gift resource refused, unsafe file name"), 7);
    QCOMPARE(server_.Requests().size(), before);
    QCOMPARE(FolderEntries(base_.filePath("skin/hostile")), QStringList());
    // The empty listing above would also fit an existing empty folder; this shows that the folder
    // was not created.
    QCOMPARE(FolderEntries(base_.filePath("skin")).contains("hostile"), false);
    // The server is shared, so the catch-all must go before the next test sets its own file.
    server_.SetHandler(nullptr);
}

void TestGiftDownloadBatch::sameTargetDownloadedOnce()
{
    server_.SetFile("/p/twice.png", "twice");
    const std::vector<std::string> urls{server_.Url("/p/twice.png").toStdString()};
    (new GiftDownloadBatch(base_.path(), "skin/res_car", urls))->Start();
    (new GiftDownloadBatch(base_.path(), "skin/res_car", urls))->Start();
    // Both batches start before the event loop runs, so the second meets the first one's download
    // under way; it must still finish.
    QTRY_COMPARE_WITH_TIMEOUT(log_->Count("batch finished. total=1"), 2, 10000);
    QCOMPARE(log_->Count("file is already downloading"), 1);
    QCOMPARE(server_.CountFor("/p/twice.png"), 1);
    QCOMPARE(FolderEntries(base_.filePath("skin/res_car")), QStringList{"twice.png"});
}

QTEST_GUILESS_MAIN(TestGiftDownloadBatch)
#include "tst_giftdownloadbatch.moc"
