// Web transfers that are slow but keep moving, with the time limit shortened:
// each ends well however long it takes in all, because the limit counts time
// without progress, for an upload whose body waits in the buffers while the
// server reads it slowly as for a download that trickles in.

#include "core/httpmanager.h"
#include "core/resourcedownload.h"

#include "tools/testwebserver/testwebserver.h"
#include "web_test_util.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

constexpr int kLimitMs = 500;  // the 30 s limit, shortened
constexpr int kPieceMs = 100;  // the server's pace: one piece each

enum class Transfer { Upload, ManagerDownload, ResourceDownload };

QByteArray Pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(Transfer)

class TestSlowTransfers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { log_->Clear(); }
    void cleanup();
    void slowButMovingCallSucceeds_data();
    void slowButMovingCallSucceeds();
    void unreadUploadStillEnds();

private:
    // Runs the upload: empty once the server's answer came, else what went wrong.
    QString Upload(TestWebServer& server, const QByteArray& body, bool held);

    std::unique_ptr<LogCapture> log_;
    QTemporaryDir tmp_;
};

void TestSlowTransfers::initTestCase()
{
    log_.reset(new LogCapture());
    QVERIFY(tmp_.isValid());
}

void TestSlowTransfers::cleanup()
{
    HttpManager::SetTimeLimitMs(0);
}

void TestSlowTransfers::slowButMovingCallSucceeds_data()
{
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece"); // bytes the server reads or writes each kPieceMs
    QTest::addColumn<bool>("held"); // upload: nothing read until its body is all handed over
    // The whole body waits in the client's and the kernel's buffers, then
    // drains for several limits with nothing said on the client's side.
    QTest::newRow("upload, read slowly once handed over") << Transfer::Upload << 64 * 1024 << 4096 << true;
    // A picture to a server that reads it slowly all along, as over a slow uplink.
    QTest::newRow("upload, read slowly from its start") << Transfer::Upload << 400 * 1024 << 16 * 1024 << false;
    QTest::newRow("download trickling in, HttpManager") << Transfer::ManagerDownload << 48 * 1024 << 4096 << false;
    QTest::newRow("download trickling in, DownloadResource")
        << Transfer::ResourceDownload << 48 * 1024 << 4096 << false;
}

QString TestSlowTransfers::Upload(TestWebServer& server, const QByteArray& body, bool held)
{
    const QString path = tmp_.filePath("upload.png");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
        return QStringLiteral("cannot write the file to upload");
    file.close();
    HttpManager m;
    QSignalSpy success(&m, &HttpManager::requestSuccess);
    QSignalSpy failed(&m, &HttpManager::requestFailed);
    m.uploadFile(server.Url("/upload"), {{"uid", 7}}, "file", path);
    if (held) {
        auto* reply = m.findChild<QNetworkReply*>();
        if (!reply)
            return QStringLiteral("no reply");
        QSignalSpy progress(reply, &QNetworkReply::uploadProgress);
        auto handedOver = [&progress]() {
            return !progress.isEmpty() && progress.last().at(1).toLongLong() > 0
                && progress.last().at(0).toLongLong() == progress.last().at(1).toLongLong();
        };
        if (!QTest::qWaitFor(handedOver, 20000))
            return QStringLiteral("the body was never all handed over");
        server.ReleaseBodies();
    }
    if (!QTest::qWaitFor([&]() { return success.count() + failed.count() > 0; }, 60000))
        return QStringLiteral("no end");
    if (!failed.isEmpty())
        return failed.at(0).at(0).toString();
    return success.count() == 1 ? QString() : QStringLiteral("more than one answer");
}

void TestSlowTransfers::slowButMovingCallSucceeds()
{
    QFETCH(Transfer, transfer);
    QFETCH(int, size);
    QFETCH(int, piece);
    QFETCH(bool, held);
    TestWebServer server;
    QVERIFY(server.Listen());
    const QByteArray bytes = Pattern(size);
    server.SetJson("/upload", "{\"code\":0}");
    server.SetTrickle("/trickle.bin", bytes, piece, kPieceMs);
    if (transfer == Transfer::Upload)
        server.PaceBodies(piece, kPieceMs, held);
    HttpManager::SetTimeLimitMs(kLimitMs);
    const QString target = tmp_.filePath(QString(QTest::currentDataTag()).replace(' ', '_').remove(',') + ".bin");

    QElapsedTimer clock;
    clock.start();
    switch (transfer) {
    case Transfer::Upload: {
        const QString why = Upload(server, bytes, held);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        const QList<WebPart> parts = TestWebServer::ParseMultipart(server.LastFor("/upload"));
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(1).body.size(), bytes.size());
        QVERIFY(parts.at(1).body == bytes);
        break;
    }
    case Transfer::ManagerDownload: {
        HttpManager m;
        QSignalSpy done(&m, &HttpManager::downloadFinished);
        QSignalSpy failed(&m, &HttpManager::downloadError);
        m.downloadFile(server.Url("/trickle.bin"), target);
        QTRY_VERIFY_WITH_TIMEOUT(done.count() + failed.count() > 0, 60000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QVERIFY(ReadAll(target) == bytes);
        break;
    }
    case Transfer::ResourceDownload:
        QCOMPARE(DownloadResource(server.Url("/trickle.bin"), target, kLimitMs), 0);
        QVERIFY(ReadAll(target) == bytes);
        break;
    }
    const qint64 took = clock.elapsed();
    // Printed past the log capture, which takes debug output.
    std::printf("%s: %lld ms against a limit of %d ms\n", QTest::currentDataTag(), static_cast<long long>(took),
                kLimitMs);
    // Slow by construction: it outlasted the limit, so only a rule that
    // counts progress lets it through.
    QVERIFY(took > kLimitMs);
    QVERIFY(!log_->Contains("web call given up"));
}

// A server that takes the request's headers and never reads its body: the
// time granted for the body to drain is bounded, and the call fails once it
// and the limit have passed, as any quiet call does.
void TestSlowTransfers::unreadUploadStillEnds()
{
    TestWebServer server;
    QVERIFY(server.Listen());
    server.SetJson("/upload", "{\"code\":0}");
    server.PaceBodies(4096, kPieceMs, true); // never released
    HttpManager::SetTimeLimitMs(kLimitMs);
    const QString why = Upload(server, Pattern(8 * 1024), false);
    QCOMPARE(why, QStringLiteral("no answer in time"));
    QCOMPARE(log_->Count("web call given up, nothing moved for 500 ms. url=" + server.Url("/upload").toStdString()), 1);
    QCOMPARE(server.CountFor("/upload"), 0);
}

QTEST_GUILESS_MAIN(TestSlowTransfers)
#include "tst_slowtransfers.moc"
