// Web transfers that are slow but keep moving, with the time limit shortened:
// each ends well however long it takes in all, because the limit counts time
// without progress, for an upload whose body waits in the buffers while the
// server reads it slowly as for a download that trickles in; a download at a
// steady pace runs past every total bound. And every transfer ends within the
// bound of its kind, whatever the server does: a download once its pace stays
// under the floor, an endless answer at its size bound, with the server on a
// thread of its own so that nothing but the client sets the pace.

#include "core/httpmanager.h"
#include "core/resourcedownload.h"

#include "tools/testwebserver/testwebserver.h"
#include "tools/testwebserver/webserverthread.h"
#include "web_test_util.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

namespace {

constexpr int kLimitMs = 500;  // the 30 s limit, shortened
constexpr int kPieceMs = 100;  // the server's pace: one piece each

enum class Transfer { Upload, ManagerDownload, ResourceDownload };
// What a server does that never lets a transfer end by itself.
enum class Server { ByteEveryHalfLimit, Endless, NeverReads };

constexpr int kTotalMs = 2000;   // each kind's total bound, shortened
constexpr int kShortTotalMs = 1000; // the same, for a download shown to outlast it
constexpr qint64 kFloor = 8 * 1024; // a download's pace floor, bytes/s
constexpr int kWindowMs = 500;      // and its window, shortened
constexpr int kMarginMs = 3000;  // for a loaded machine
constexpr int kGiveUpMs = 60000; // the test's own end for a transfer that would not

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
Q_DECLARE_METATYPE(Server)

class TestSlowTransfers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { log_->Clear(); }
    void cleanup();
    void slowButMovingCallSucceeds_data();
    void slowButMovingCallSucceeds();
    void unreadUploadStillEnds();
    void everyTransferEndsWithinItsBound_data();
    void everyTransferEndsWithinItsBound();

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
    HttpManager::SetPaceFloor(0, 0);
    for (auto kind : {TransferKind::Answer, TransferKind::Picture, TransferKind::Upload, TransferKind::Download})
        HttpManager::SetTotalBoundMs(kind, 0);
}

void TestSlowTransfers::slowButMovingCallSucceeds_data()
{
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece"); // bytes the server reads or writes each kPieceMs
    QTest::addColumn<bool>("held"); // upload: nothing read until its body is all handed over
    QTest::addColumn<bool>("pastTotal"); // every total bound shortened below what it takes
    // The whole body waits in the client's and the kernel's buffers, then
    // drains for several limits with nothing said on the client's side.
    QTest::newRow("upload, read slowly once handed over") << Transfer::Upload << 64 * 1024 << 4096 << true
                                                          << false;
    // A picture to a server that reads it slowly all along, as over a slow uplink.
    QTest::newRow("upload, read slowly from its start") << Transfer::Upload << 400 * 1024 << 16 * 1024 << false
                                                        << false;
    QTest::newRow("download trickling in, HttpManager") << Transfer::ManagerDownload << 48 * 1024 << 4096 << false
                                                        << false;
    QTest::newRow("download trickling in, DownloadResource")
        << Transfer::ResourceDownload << 48 * 1024 << 4096 << false << false;
    // 40 KB/s, five times the floor, for longer than any total bound: a
    // large file on a slow link arrives.
    QTest::newRow("download at a steady pace past the total bound")
        << Transfer::ManagerDownload << 64 * 1024 << 4096 << false << true;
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
    QFETCH(bool, pastTotal);
    TestWebServer server;
    QVERIFY(server.Listen());
    const QByteArray bytes = Pattern(size);
    server.SetJson("/upload", "{\"code\":0}");
    server.SetTrickle("/trickle.bin", bytes, piece, kPieceMs);
    if (transfer == Transfer::Upload)
        server.PaceBodies(piece, kPieceMs, held);
    HttpManager::SetTimeLimitMs(kLimitMs);
    if (pastTotal) {
        for (auto kind : {TransferKind::Answer, TransferKind::Picture, TransferKind::Upload, TransferKind::Download})
            HttpManager::SetTotalBoundMs(kind, kShortTotalMs);
        HttpManager::SetPaceFloor(kFloor, kWindowMs);
    }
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
    QVERIFY(took > (pastTotal ? kShortTotalMs : kLimitMs));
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

void TestSlowTransfers::everyTransferEndsWithinItsBound_data()
{
    QTest::addColumn<Transfer>("transfer");
    QTest::addColumn<Server>("server");
    QTest::addColumn<QStringList>("logged"); // the give-up lines, one of them
    const QString total = QString("not done in %1 ms").arg(kTotalMs);
    const QString underFloor = QString("under %1 bytes/s for %2 ms").arg(kFloor).arg(kWindowMs);
    const QString quiet = QString("nothing moved for %1 ms").arg(kLimitMs);
    const auto larger = [](qint64 bound) { return QString("larger than %1 bytes").arg(bound); };
    // Moving, so only a total bound ends it; a download, which has none,
    // its pace under the floor.
    QTest::newRow("picture, a byte every half limit") << Transfer::ResourceDownload << Server::ByteEveryHalfLimit
                                                      << QStringList{total};
    QTest::newRow("web download, a byte every half limit")
        << Transfer::ManagerDownload << Server::ByteEveryHalfLimit << QStringList{underFloor};
    // The upload's body waits in the buffers and drains while the limit is held.
    QTest::newRow("upload, a byte every half limit") << Transfer::Upload << Server::ByteEveryHalfLimit
                                                     << QStringList{total};
    // A picture is cut at its size bound, a long file at its own, an
    // upload's answer at the answers' bound.
    QTest::newRow("picture, an endless body") << Transfer::ResourceDownload << Server::Endless
                                              << QStringList{larger(AnswerLimit::kPicture)};
    QTest::newRow("web download, an endless body") << Transfer::ManagerDownload << Server::Endless
                                                   << QStringList{larger(AnswerLimit::kResourceFile)};
    QTest::newRow("upload, an endless body") << Transfer::Upload << Server::Endless
                                             << QStringList{larger(AnswerLimit::kDefault)};
    // A server that takes the request and reads or answers nothing more: a
    // download ends at the limit; an upload's body fits in the buffers,
    // which hold far more than can drain while the drain allowance lasts.
    QTest::newRow("picture, a body never read") << Transfer::ResourceDownload << Server::NeverReads
                                                << QStringList{quiet};
    QTest::newRow("web download, a body never read") << Transfer::ManagerDownload << Server::NeverReads
                                                     << QStringList{quiet};
    QTest::newRow("upload, a body never read") << Transfer::Upload << Server::NeverReads << QStringList{total};
}

void TestSlowTransfers::everyTransferEndsWithinItsBound()
{
    QFETCH(Transfer, transfer);
    QFETCH(Server, server);
    QFETCH(QStringList, logged);
    WebServerThread web;
    QVERIFY(web.Listening());
    const QByteArray path = "/endless.bin";
    web.Call([server, transfer, path](TestWebServer& s) {
        switch (server) {
        case Server::ByteEveryHalfLimit:
            s.SetTrickle(path, Pattern(64 * 1024), 1, kLimitMs / 2);
            s.SetJson("/upload", "{\"code\":0}");
            if (transfer == Transfer::Upload)
                s.PaceBodies(1, kLimitMs / 2);
            break;
        case Server::Endless:
            // Far past every size bound, yet an end for a client that takes it all.
            s.SetStream(path, Pattern(4096), qint64(256) * 1024 * 1024, false);
            s.SetStream("/upload", Pattern(4096), qint64(256) * 1024 * 1024, false);
            break;
        case Server::NeverReads:
            s.SetStall(path);
            s.SetJson("/upload", "{\"code\":0}");
            s.PaceBodies(4096, kPieceMs, true); // never released
            break;
        }
    });
    HttpManager::SetTimeLimitMs(kLimitMs);
    HttpManager::SetPaceFloor(kFloor, kWindowMs);
    for (auto kind : {TransferKind::Picture, TransferKind::Upload, TransferKind::Download})
        HttpManager::SetTotalBoundMs(kind, kTotalMs);
    const QString target = tmp_.filePath("bounded.bin");
    QFile::remove(target);
    QFile::remove(target + ".part");
    QFile::remove(target + ".part.tag");
    const QString file = tmp_.filePath("upload.png");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(out.write(Pattern(160 * 1024)) == 160 * 1024);
    out.close();

    PeakMemory memory;
    memory.Start();
    QElapsedTimer clock;
    clock.start();
    bool ended = false; // by the client, not by the test giving up
    bool saved = false;
    QString why; // the failure as the caller hears it
    switch (transfer) {
    case Transfer::ResourceDownload: {
        std::atomic<bool> cancel{false};
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, [&cancel]() { cancel = true; });
        giveUp.start(kGiveUpMs);
        saved = DownloadResource(web.Url(path), target, kLimitMs, &cancel) == 0;
        ended = !cancel;
        break;
    }
    case Transfer::ManagerDownload: {
        HttpManager m;
        QSignalSpy done(&m, &HttpManager::downloadFinished);
        QSignalSpy failed(&m, &HttpManager::downloadError);
        m.downloadFile(web.Url(path), target);
        ended = WaitUntil([&]() { return done.count() + failed.count() > 0; }, kGiveUpMs);
        saved = !done.isEmpty();
        why = failed.value(0).value(0).toString();
        break;
    }
    case Transfer::Upload: {
        HttpManager m;
        QSignalSpy success(&m, &HttpManager::requestSuccess);
        QSignalSpy failed(&m, &HttpManager::requestFailed);
        m.uploadFile(web.Url("/upload"), {{"uid", 7}}, "file", file);
        ended = WaitUntil([&]() { return success.count() + failed.count() > 0; }, kGiveUpMs);
        saved = !success.isEmpty();
        why = failed.value(0).value(0).toString();
        break;
    }
    }
    const qint64 took = clock.elapsed();
    const qint64 held = memory.Growth();
    const qint64 written = qMax(web.StreamedBytes(path), web.StreamedBytes("/upload"));
    std::printf("%s: %s %s after %lld ms, %lld bytes written, memory grew %lld KB\n", QTest::currentDataTag(),
                !ended ? "still running" : saved ? "succeeded" : "failed", qPrintable(why),
                static_cast<long long>(took), static_cast<long long>(written), static_cast<long long>(held / 1024));
    QVERIFY(ended);
    QVERIFY(!saved);
    QVERIFY2(took < kTotalMs + kMarginMs, qPrintable(QString::number(took)));
    QVERIFY2(std::any_of(logged.cbegin(), logged.cend(),
                         [this](const QString& line) { return log_->Contains(line.toStdString()); }),
             qPrintable(logged.join(" | ")));
    QVERIFY(!QFile::exists(target));
    if (server == Server::Endless && transfer != Transfer::Upload) {
        // Cut at its size bound: what the buffers on the way hold comes on
        // top, never the rest of the answer; and what the client held
        // meanwhile is near its read buffer, the file being on disk.
        const qint64 bound = transfer == Transfer::ResourceDownload ? AnswerLimit::kPicture
                                                                    : AnswerLimit::kResourceFile;
        QVERIFY2(written < bound + kOnTheWayBytes, qPrintable(QString::number(written)));
        QVERIFY2(held < 8 * 1024 * 1024, qPrintable(QString::number(held)));
    }
}

QTEST_GUILESS_MAIN(TestSlowTransfers)
#include "tst_slowtransfers.moc"
