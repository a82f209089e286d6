// HttpManager against the test web server: what each request kind puts on the
// wire, how failures and downloads end, certificate checks, and that request
// bodies and credentials never reach the log.

#include "core/httpmanager.h"

#include "tools/testwebserver/testwebserver.h"
#include "web_test_util.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The slots share one log capture, one plain HTTP server and one temporary folder for the whole
// run, so logged lines, recorded requests and files pile up from test to test. Tests keep apart by
// using their own URL paths and subfolders, and those that need a count either take it beforehand
// or use a path that belongs to them alone. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row.
class TestHttpManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void requestKinds_data();
    void requestKinds();
    void uploadParts();
    void uploadNamesCannotChangeTheRequest();
    void uploadRefusals();
    void requestErrors_data();
    void requestErrors();
    void getDoesNotFollowRedirects();
    void downloadFollowsRedirect();
    void downloadFailures_data();
    void downloadFailures();
    void sameTargetRefusedUntilFirstEnds();
    void brokenDownloadGoesOn_data();
    void brokenDownloadGoesOn();
    void quietServerFailsTheCall_data();
    void quietServerFailsTheCall();
    void httpsChecksCertificate();
    void tlsReportLinesOnce();
    void secretsNeverLogged();

private:
    QByteArray Run(const std::function<void(HttpManager&)>& call, bool* ok);

    // Holds what was logged since initTestCase, across all tests, so a count taken from it covers
    // earlier tests and rows as well.
    std::unique_ptr<LogCapture> log_;
    // Keeps its recorded requests between tests. LastFor is therefore read right after the call it
    // belongs to.
    TestWebServer server_;
    // Removed with everything in it when the test object goes. Downloads get subfolders of their
    // own here so that leftovers can be listed exactly.
    QTemporaryDir tmp_;
};

void TestHttpManager::initTestCase()
{
    // Comes before the first HttpManager is built, because tlsReportLinesOnce counts lines that
    // are written once for all managers and would miss them if the capture began later.
    log_.reset(new LogCapture());
    QVERIFY(server_.Listen());
    QVERIFY(tmp_.isValid());
}

// Runs one request and waits for its one result.
QByteArray TestHttpManager::Run(const std::function<void(HttpManager&)>& call, bool* ok)
{
    // A new manager for each call keeps signals and unfinished work of an earlier request out of
    // this one's spies.
    HttpManager manager;
    QSignalSpy success(&manager, &HttpManager::requestSuccess);
    QSignalSpy failed(&manager, &HttpManager::requestFailed);
    call(manager);
    // The wait runs the event loop, which the manager and the server in this same process both
    // need to make progress. On a timeout *ok is left as it was, so a caller that expects a
    // failure has to start it as true for the timeout to be noticed.
    if (!QTest::qWaitFor([&]() { return success.count() + failed.count() > 0; }, 10000))
        return "timeout";
    QTest::qWait(20); // a second result would show up here
    *ok = success.count() == 1 && failed.isEmpty();
    // The value is the answer body on success and the error text in UTF-8 on failure. Reading
    // through value() gives an empty result instead of a crash when success came twice and the
    // failure spy holds nothing.
    return *ok ? success.at(0).at(0).toByteArray() : failed.value(0).value(0).toString().toUtf8();
}

void TestHttpManager::requestKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("agent");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    // GET and downloads carry the browser agent, while the form, JSON and upload posts carry the
    // short one. The short text is written out here so that a change to it in the manager shows up
    // as a failure.
    const QByteArray browser = HttpManager::kBrowserAgent;
    const QByteArray shortAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";
    QTest::newRow("get ignores nothing, sends no body")
        << 1 << QVariantMap() << QByteArray("GET") << browser << QByteArray() << QByteArray();
    // QVariantMap sorts by key, so a is sent before b although b is listed first. The & inside a
    // value has to become %26: a=1&2 would otherwise read as a field a with value 1 and a second
    // field named 2.
    QTest::newRow("form percent-encodes, space as %20")
        << 2 << QVariantMap{{"b", "x y"}, {"a", "1&2"}} << QByteArray("POST") << shortAgent
        << QByteArray("application/x-www-form-urlencoded") << QByteArray("a=1%262&b=x%20y");
    // Text is encoded byte by byte from its UTF-8 form, three bytes for each of these two
    // characters, and the number 7 is sent as plain digits.
    QTest::newRow("form of non-ASCII text and numbers")
        << 2 << QVariantMap{{"nick", QString::fromUtf8("小明")}, {"uid", 7}} << QByteArray("POST") << shortAgent
        << QByteArray("application/x-www-form-urlencoded") << QByteArray("nick=%E5%B0%8F%E6%98%8E&uid=7");
    QTest::newRow("empty form") << 2 << QVariantMap() << QByteArray("POST") << shortAgent
                                << QByteArray("application/x-www-form-urlencoded") << QByteArray();
    // Here non-ASCII text stays raw UTF-8 instead of being escaped. Keys come out sorted and
    // without blanks, and the number and the boolean keep their JSON types rather than turning
    // into strings.
    QTest::newRow("json compact utf-8")
        << 3 << QVariantMap{{"name", QString::fromUtf8("张三")}, {"n", 5}, {"ok", true}} << QByteArray("POST")
        << shortAgent << QByteArray("application/json; charset=utf-8")
        << QString::fromUtf8("{\"n\":5,\"name\":\"张三\",\"ok\":true}").toUtf8();
}

void TestHttpManager::requestKinds()
{
    QFETCH(int, kind);
    QFETCH(QVariantMap, params);
    // The answer is registered under the path alone, while the request also carries ?x=1. The
    // server matches without the query and keeps the full target for the check below.
    server_.SetJson("/api", "{\"error\":0}");
    const QString url = server_.Url("/api?x=1");
    bool ok = false;
    const QByteArray answer = Run([&](HttpManager& m) {
        if (kind == 1)
            m.get(url);
        else if (kind == 2)
            m.postForm(url, params);
        else
            m.postJson(url, params);
    }, &ok);
    QVERIFY2(ok, answer.constData());
    QCOMPARE(answer, QByteArray("{\"error\":0}"));

    const WebRequest got = server_.LastFor("/api");
    // QTEST compares with the named column of the current row, so the expected values need no
    // QFETCH of their own.
    QTEST(got.method, "method");
    QCOMPARE(got.target, QByteArray("/api?x=1")); // the URL is used unchanged
    QTEST(got.Header("User-Agent"), "agent");
    QTEST(got.Header("Content-Type"), "contentType");
    QTEST(got.body, "body");
}

void TestHttpManager::uploadParts()
{
    const QString path = tmp_.filePath("Photo.JPG");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The bytes include high values, line breaks and a line starting with two dashes, so a body
    // that is treated as text or cut at something like a boundary would come out different. The
    // length is explicit: 4 + 19 + 2 + 3 + 2 = 30.
    const QByteArray picture("\xFF\xD8\xFF\xE0 not really a jpeg \r\n--x\r\n", 30);
    file.write(picture);
    file.close();

    server_.SetJson("/upload", "{}");
    bool ok = false;
    Run([&](HttpManager& m) {
        // The parameter named file clashes with the name of the file field. The checks below
        // expect it to be dropped, leaving two parts: uid first, then the picture.
        m.uploadFile(server_.Url("/upload"), {{"file", "x"}, {"uid", 7}}, "file", path);
    }, &ok);
    QVERIFY(ok);
    const WebRequest got = server_.LastFor("/upload");
    QCOMPARE(got.method, QByteArray("POST"));
    QCOMPARE(got.Header("User-Agent"), QByteArray("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
    QVERIFY2(got.Header("Content-Type").startsWith("multipart/form-data; boundary="), got.Header("Content-Type"));
    const QList<WebPart> parts = TestWebServer::ParseMultipart(got);
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[0].Header("Content-Disposition"), QByteArray("form-data; name=\"uid\""));
    QCOMPARE(parts[0].body, QByteArray("7"));
    QCOMPARE(parts[1].Header("Content-Disposition"), QByteArray("form-data; name=\"file\"; filename=\"Photo.JPG\""));
    // The type follows from the file extension regardless of case, since the file is named .JPG
    // and its content is no real picture.
    QCOMPARE(parts[1].Header("Content-Type"), QByteArray("image/jpeg"));
    QCOMPARE(parts[1].body, picture);
}

void TestHttpManager::uploadNamesCannotChangeTheRequest()
{
    // Quotes and line breaks in a field or file name would end the quoted
    // name or start a header of their own.
    const QString path = tmp_.filePath("a\"b\r\nX-File: 1.png");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("png");
    file.close();

    server_.SetJson("/upload", "{}");
    bool ok = false;
    Run([&](HttpManager& m) {
        // Unescaped, this field name would close the quotes after k, add a filename attribute and
        // then begin a header X-Field. The file's field name and its file name try the same from
        // the second part.
        m.uploadFile(server_.Url("/upload"), {{"k\"; filename=\"x\r\nX-Field: 1", "v"}}, "f\"\n", path);
    }, &ok);
    QVERIFY(ok);
    const QList<WebPart> parts = TestWebServer::ParseMultipart(server_.LastFor("/upload"));
    QCOMPARE(parts.size(), 2);
    // One header means that X-Field stayed inside the quoted name. A raw CR LF would have made it
    // two.
    QCOMPARE(parts[0].headers.size(), 1);
    // Only the quote, CR and LF are replaced, by %22, %0D and %0A. The semicolon, the blanks and
    // the colon stay, as they are harmless inside the quotes.
    QCOMPARE(parts[0].Header("Content-Disposition"),
             QByteArray("form-data; name=\"k%22; filename=%22x%0D%0AX-Field: 1\""));
    QVERIFY(parts[0].fileName.isEmpty());
    QCOMPARE(parts[0].body, QByteArray("v"));
    QCOMPARE(parts[1].headers.size(), 2); // disposition and type
    QCOMPARE(parts[1].Header("Content-Disposition"),
             QByteArray("form-data; name=\"f%22%0A\"; filename=\"a%22b%0D%0AX-File: 1.png\""));
    QCOMPARE(parts[1].body, QByteArray("png"));
    // Non-ASCII text passes through as UTF-8. Only the three characters that could end the name or
    // the line are encoded.
    QCOMPARE(HttpManager::FormDataName(QString::fromUtf8("名\"\r\n")), QByteArray("名%22%0D%0A"));
}

void TestHttpManager::uploadRefusals()
{
    const QString missing = tmp_.filePath("gone.png");
    // The server has already recorded requests of earlier tests, so the refusal is checked against
    // this count and not against zero.
    const int before = server_.Requests().size();
    HttpManager m;
    QSignalSpy failed(&m, &HttpManager::requestFailed);
    // The spy has to be connected before this call, because the failure is emitted inside it and
    // not from the event loop.
    m.uploadFile(server_.Url("/upload"), {}, "file", missing);
    QCOMPARE(failed.count(), 1); // before the call returned
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("file not found: %1").arg(missing));

    QCOMPARE(HttpManager::UploadContentType("a.PNG"), QByteArray("image/png"));
    QCOMPARE(HttpManager::UploadContentType("a.jpeg"), QByteArray("image/jpeg"));
    QCOMPARE(HttpManager::UploadContentType("a.Gif"), QByteArray("image/gif"));
    // An extension outside the known picture types still gets a type, the general binary one, and
    // is not refused.
    QCOMPARE(HttpManager::UploadContentType("a.webp"), QByteArray("application/octet-stream"));
    // A request sent by mistake would only reach the server once the event loop runs, so the count
    // is compared after a short wait.
    QTest::qWait(20);
    QCOMPARE(server_.Requests().size(), before);
}

void TestHttpManager::requestErrors_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::newRow("404") << 404 << QByteArray("nope") << false << "Not Found";
    QTest::newRow("500") << 500 << QByteArray("boom") << false << "Internal Server Error";
    // The manager does not parse answers. Broken JSON with status 200 is a success and arrives
    // byte for byte, which leaves the parsing to the caller.
    QTest::newRow("bad json is handed on raw") << 200 << QByteArray("{\"data\":[") << true << "{\"data\":[";
    QTest::newRow("empty body") << 200 << QByteArray() << true << "";
}

void TestHttpManager::requestErrors()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    server_.SetStatus("/err", status, body);
    // Starts as the opposite of what is expected. Run leaves it alone on a timeout, so a call that
    // never ends fails the comparison in every row.
    bool gotOk = !ok;
    const QByteArray answer = Run([&](HttpManager& m) { m.get(server_.Url("/err")); }, &gotOk);
    QCOMPARE(gotOk, ok);
    if (ok)
        QCOMPARE(answer, text.toUtf8());
    else
        QVERIFY2(answer.contains(text.toUtf8()), answer.constData());
}

void TestHttpManager::getDoesNotFollowRedirects()
{
    server_.SetRedirect("/moved", "/target");
    server_.SetJson("/target", "{}");
    bool ok = false;
    const QByteArray answer = Run([&](HttpManager& m) { m.get(server_.Url("/moved")); }, &ok);
    QVERIFY(ok);
    // The redirect itself counts as a success and its own body is handed over. Only downloads go
    // on to the new address.
    QCOMPARE(answer, QByteArray("moved"));
    QCOMPARE(server_.CountFor("/target"), 0);
}

void TestHttpManager::downloadFollowsRedirect()
{
    const QByteArray png("\x89PNG\r\n\x1a\n-picture-bytes", 23);
    server_.SetRedirect("/pic/a.png", "/store/a.png");
    server_.SetFile("/store/a.png", png, "image/png");
    // The test does not create this folder. The download has to make it before it can write the
    // target.
    const QString dir = tmp_.filePath("dl-ok");
    const QString target = dir + "/a.png";
    HttpManager m;
    QSignalSpy done(&m, &HttpManager::downloadFinished);
    QSignalSpy error(&m, &HttpManager::downloadError);
    m.downloadFile(server_.Url("/pic/a.png"), target);
    // Waits for either signal, so an error ends the wait at once and the next check shows which of
    // the two came.
    QTRY_COMPARE_WITH_TIMEOUT(done.count() + error.count(), 1, 10000);
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toString(), target);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), png);
    QCOMPARE(FolderEntries(dir), QStringList{"a.png"}); // no temporary file left
    // Looks at the first hop, the address the caller gave, and not at the one it was redirected
    // to.
    QCOMPARE(server_.LastFor("/pic/a.png").Header("User-Agent"), QByteArray(HttpManager::kBrowserAgent));
}

void TestHttpManager::downloadFailures_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("error");
    QTest::addColumn<qint64>("limit"); // of the download; 0: the default
    QTest::newRow("404") << QByteArray("/dl/missing.png") << "Not Found" << qint64(0);
    QTest::newRow("empty body") << QByteArray("/dl/empty.png") << "downloaded file is empty" << qint64(0);
    // The server announces 5000 bytes and closes after 100, so the download must not take the
    // early end for a complete file.
    QTest::newRow("cut off") << QByteArray("/dl/cut.png") << "" << qint64(0);
    // The file is 300 * 1024 = 307200 bytes and the limit 102400, so the download has to stop
    // although the server would deliver all of it.
    QTest::newRow("past its limit") << QByteArray("/dl/big.png") << "" << qint64(100 * 1024);
}

void TestHttpManager::downloadFailures()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, error);
    QFETCH(qint64, limit);
    server_.SetFile("/dl/empty.png", QByteArray(), "image/png");
    server_.SetCutOff("/dl/cut.png", QByteArray(100, 'p'), 5000);
    server_.SetFile("/dl/big.png", QByteArray(300 * 1024, 'p'), "image/png");
    // A folder for each row, so that the listing at the end shows only what this row's download
    // left behind.
    const QString dir = tmp_.filePath("dl-fail-" + QString(QTest::currentDataTag()).replace(' ', '_'));
    HttpManager m;
    if (limit > 0)
        m.SetDownloadLimit(limit);
    QSignalSpy done(&m, &HttpManager::downloadFinished);
    QSignalSpy failed(&m, &HttpManager::downloadError);
    QSignalSpy requestFailed(&m, &HttpManager::requestFailed);
    m.downloadFile(server_.Url(path), dir + "/x.png");
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    QTest::qWait(50);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(done.count(), 0);
    // Downloads report through signals of their own. A failure that also came as requestFailed
    // would be handled twice by whoever listens to both.
    QCOMPARE(requestFailed.count(), 0);
    QVERIFY2(failed.at(0).at(0).toString().contains(error), qPrintable(failed.at(0).at(0).toString()));
    QCOMPARE(FolderEntries(dir), QStringList()); // neither the file nor a temporary one
}

// A server that takes the call and never answers, as over a link gone
// quiet: every kind of call fails once nothing moved for the time limit
// (shortened here), and says so as any failed call does.
void TestHttpManager::quietServerFailsTheCall_data()
{
    QTest::addColumn<int>("kind"); // 0 get, 1 form, 2 JSON, 3 upload, 4 download
    QTest::newRow("get") << 0;
    QTest::newRow("form post") << 1;
    QTest::newRow("JSON post") << 2;
    QTest::newRow("upload") << 3;
    QTest::newRow("download") << 4;
}

void TestHttpManager::quietServerFailsTheCall()
{
    QFETCH(int, kind);
    server_.SetStall("/quiet");
    const QString url = server_.Url("/quiet");
    const QString upload = tmp_.filePath("quiet-upload.png");
    QFile file(upload);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000, 'p'));
    file.close();
    const QString dir = tmp_.filePath("quiet-" + QString(QTest::currentDataTag()).replace(' ', '_'));
    const std::string givenUp = "web call given up, nothing moved for 300 ms. url=" + url.toStdString();
    // All rows use the same URL and the log is kept between them, so this row's line has to be
    // counted as an increase.
    const int givenUpBefore = log_->Count(givenUp);
    HttpManager m;
    QSignalSpy success(&m, &HttpManager::requestSuccess);
    QSignalSpy failed(&m, &HttpManager::requestFailed);
    QSignalSpy done(&m, &HttpManager::downloadFinished);
    QSignalSpy downloadFailed(&m, &HttpManager::downloadError);
    // The limit is static and applies to all managers in the process. No check stands between here
    // and the reset, so an early return cannot leave 300 ms in force for later tests.
    HttpManager::SetTimeLimitMs(300);
    switch (kind) {
    case 0: m.get(url); break;
    case 1: m.postForm(url, {{"a", 1}}); break;
    case 2: m.postJson(url, {{"a", 1}}); break;
    case 3: m.uploadFile(url, {{"uid", 7}}, "file", upload); break;
    default: m.downloadFile(url, dir + "/x.png"); break;
    }
    // The reset comes before the call has timed out, so the call has to go on with the limit that
    // held when it was started. The expected log line names 300 ms for that reason.
    HttpManager::SetTimeLimitMs(0); // the default again for later calls
    QCOMPARE(HttpManager::TimeLimitMs(), HttpManager::kTimeLimitMs);
    // Downloads fail through downloadError and the other kinds through requestFailed. The sum
    // below makes sure that the other signal stayed quiet.
    QSignalSpy& failure = kind == 4 ? downloadFailed : failed;
    // Far beyond the limit, far below the system's own quarter of an hour.
    QTRY_COMPARE_WITH_TIMEOUT(failure.count(), 1, 20000);
    QTest::qWait(50); // a second result would show up here
    QCOMPARE(success.count() + done.count(), 0);
    QCOMPARE(failed.count() + downloadFailed.count(), 1);
    QCOMPARE(failure.at(0).at(0).toString(), QStringLiteral("no answer in time"));
    QCOMPARE(log_->Count(givenUp), givenUpBefore + 1);
    QVERIFY(server_.CountFor("/quiet") >= 1);
    if (kind == 4)
        QCOMPARE(FolderEntries(dir), QStringList());
}

void TestHttpManager::sameTargetRefusedUntilFirstEnds()
{
    // The first download never ends by itself, which keeps the target taken for as long as the
    // test needs it.
    server_.SetStall("/slow.png");
    server_.SetFile("/other.png", "other");
    server_.SetFile("/good.png", "good");
    const QString target = tmp_.filePath("same/t.png");
    // Targets are compared by absolute path with native separators, and the refusal names the file
    // in that form rather than as the caller wrote it.
    const QString key = QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath());

    HttpManager first;
    QSignalSpy firstError(&first, &HttpManager::downloadError);
    first.downloadFile(server_.Url("/slow.png"), target);

    // A separate manager shows that the list of targets in use is shared by all managers and not
    // kept in each one.
    HttpManager second;
    QSignalSpy refused(&second, &HttpManager::downloadError);
    second.downloadFile(server_.Url("/good.png"), target);
    QCOMPARE(refused.count(), 1); // before the call returned
    QCOMPARE(refused.at(0).at(0).toString(), QStringLiteral("file is already downloading: %1").arg(key));

    // A new download on the first manager aborts the stalled one, which frees the target.
    first.downloadFile(server_.Url("/other.png"), tmp_.filePath("same/o.png"));
    // The abort is reported within the call, without the event loop running. The target is
    // therefore free by the time the second manager asks for it again.
    QCOMPARE(firstError.count(), 1);
    QSignalSpy done(&second, &HttpManager::downloadFinished);
    second.downloadFile(server_.Url("/good.png"), target);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    // Still the one refusal from before, so the repeated download was accepted and did not fail
    // either.
    QCOMPARE(refused.count(), 1);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("good"));
}

// A download broken off halfway is tried again: where the server takes
// ranges, what arrived is kept and the rest asked for, unless the file
// changed meanwhile or the server answers with another file; otherwise it
// starts again. Never a file spliced from two.
void TestHttpManager::brokenDownloadGoesOn_data()
{
    QTest::addColumn<bool>("ranges");        // the server says Accept-Ranges: bytes
    QTest::addColumn<QByteArray>("etag");    // its entity tag, none when empty
    QTest::addColumn<bool>("changed");       // the file changed between the tries
    QTest::addColumn<bool>("otherLength");   // its 206 names another length
    QTest::addColumn<QByteArray>("range");   // the second try's Range header
    QTest::addColumn<QByteArray>("ifRange"); // and its If-Range header
    QTest::newRow("ranges and an entity tag: goes on")
        << true << QByteArray("\"v1\"") << false << false << QByteArray("bytes=40000-") << QByteArray("\"v1\"");
    // Without an entity tag there is nothing to send as If-Range. The total length in
    // Content-Range is then what shows that the file is still the same.
    QTest::newRow("ranges and only a length: goes on")
        << true << QByteArray() << false << false << QByteArray("bytes=40000-") << QByteArray();
    QTest::newRow("changed meanwhile: the new file whole")
        << true << QByteArray("\"v1\"") << true << false << QByteArray("bytes=40000-") << QByteArray("\"v1\"");
    QTest::newRow("a range of another file: starts again")
        << true << QByteArray("\"v1\"") << false << true << QByteArray("bytes=40000-") << QByteArray("\"v1\"");
    QTest::newRow("no ranges: starts again") << false << QByteArray("\"v1\"") << false << false << QByteArray()
                                             << QByteArray();
}

void TestHttpManager::brokenDownloadGoesOn()
{
    QFETCH(bool, ranges);
    QFETCH(QByteArray, etag);
    QFETCH(bool, changed);
    QFETCH(bool, otherLength);
    QFETCH(QByteArray, range);
    QFETCH(QByteArray, ifRange);
    constexpr int kWhole = 100000;
    constexpr int kFirst = 40000;
    QByteArray v1(kWhole, Qt::Uninitialized);
    // The letters step by 7, which alone would repeat every 26 bytes, and i / 97 shifts that
    // pattern as it goes on: byte 0 is a, byte 1 is h and byte 97 is (679 + 1) % 26 = 4, so e. A
    // rest joined at a wrong offset therefore does not match by chance.
    for (int i = 0; i < kWhole; ++i)
        v1[i] = char('a' + (i * 7 + i / 97) % 26);
    QByteArray v2 = v1;
    // fill with a size also resizes, so the changed file is only 100 bytes of z. That is shorter
    // than the 40000 bytes already kept, and any mixture of the two is plain to see.
    v2.fill('z', 100);
    int served = 0;
    TestWebServer web;
    QVERIFY(web.Listen());
    web.SetHandler([&](const WebRequest& request, WebResponse* response) {
        if (request.path != "/pack.bin")
            return false;
        // False for the first request only. The third one, which the other-length row needs, is
        // served like the second.
        const bool second = served++ > 0;
        const QByteArray& file = second && changed ? v2 : v1;
        const QByteArray tag = second && changed ? QByteArray("\"v2\"") : etag;
        response->contentType = "application/octet-stream";
        if (ranges)
            response->headers.append({QByteArray("Accept-Ranges"), QByteArray("bytes")});
        if (!tag.isEmpty())
            response->headers.append({QByteArray("ETag"), tag});
        if (!second) { // the link breaks off after the first part
            response->mode = WebResponse::Mode::CutOff;
            // Sends 40000 bytes but declares 100000, so the client can tell that the rest is
            // missing.
            response->body = file.left(kFirst);
            response->declaredLength = file.size();
            return true;
        }
        const QByteArray asked = request.Header("Range");
        // A server may send a range only while If-Range still names its current tag. In the
        // changed row the client sends "v1" and the tag is now "v2", so the whole new file goes
        // out instead of a part.
        const bool sameFile = !request.HasHeader("If-Range") || request.Header("If-Range") == tag;
        if (ranges && asked.startsWith("bytes=") && sameFile) {
            // For bytes=40000- the dash is at index 11, so 11 - 6 = 5 characters are taken and
            // give 40000.
            const int from = asked.mid(6, asked.indexOf('-') - 6).toInt();
            response->status = 206;
            // Gives bytes 40000-99999/100000 for the unchanged file. In the other-length row the
            // total is 100005, which tells the client that these bytes belong to a file other than
            // the one it began.
            response->headers.append({QByteArray("Content-Range"), "bytes " + QByteArray::number(from) + "-"
                                                           + QByteArray::number(file.size() - 1) + "/"
                                                           + QByteArray::number(file.size() + (otherLength ? 5 : 0))});
            response->body = file.mid(from);
        } else {
            response->body = file;
        }
        return true;
    });
    const QString dir = tmp_.filePath("resume-" + QString(QTest::currentDataTag()).replace(' ', '_').remove(':'));
    const QString target = dir + "/pack.bin";
    HttpManager m;
    QSignalSpy done(&m, &HttpManager::downloadFinished);
    QSignalSpy failed(&m, &HttpManager::downloadError);
    m.downloadFile(web.Url("/pack.bin"), target);
    // The broken download ends as a failure and is not repeated by the manager itself. Going on
    // takes a second call with the same URL and target.
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    QVERIFY(!QFile::exists(target));
    // What arrived is kept beside the target only where it can go on.
    QCOMPARE(FolderEntries(dir).isEmpty(), !ranges);

    m.downloadFile(web.Url("/pack.bin"), target);
    // One failure from the first try plus one result of the second. In the other-length row the
    // new start happens inside the same call and adds no failure to this sum.
    QTRY_COMPARE_WITH_TIMEOUT(done.count() + failed.count(), 2, 10000);
    QCOMPARE(done.count(), 1);
    const QList<WebRequest> asked = web.Requests();
    // A range that does not fit costs one more request: the first try, the refused range, then the
    // whole file without a Range header.
    QCOMPARE(asked.size(), otherLength ? 3 : 2);
    QCOMPARE(asked.at(1).Header("Range"), range);
    QCOMPARE(asked.at(1).Header("If-Range"), ifRange);
    if (otherLength)
        QVERIFY(!asked.at(2).HasHeader("Range"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared with == because a failed QCOMPARE would try to print 100000 bytes.
    QVERIFY(file.readAll() == (changed ? v2 : v1));
    QCOMPARE(FolderEntries(dir), QStringList{"pack.bin"}); // nothing partial left
}

void TestHttpManager::httpsChecksCertificate()
{
    TestCertificates certs;
    QString why;
    QVERIFY2(TestWebServer::MakeCertificates(tmp_.filePath("certs"), &certs, &why), qPrintable(why));
    TestWebServer tls;
    QVERIFY(tls.ListenTls(certs.server, certs.serverKey));
    tls.SetJson("/secure", "{\"secure\":true}");
    tls.SetFile("/secure.png", "png");

    // Starts as true so that a timeout, which leaves it unchanged, is not taken for the expected
    // refusal.
    bool ok = true;
    QByteArray answer = Run([&](HttpManager& m) { m.get(tls.Url("/secure")); }, &ok);
    QVERIFY2(!ok, answer.constData());
    QVERIFY2(answer.contains("SSL") || answer.contains("certificate"), answer.constData());
    {
        HttpManager m;
        QSignalSpy failed(&m, &HttpManager::downloadError);
        m.downloadFile(tls.Url("/secure.png"), tmp_.filePath("tls/p.png"));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
        QVERIFY(!QFile::exists(tmp_.filePath("tls/p.png")));
    }

    // Trusting the test CA (for this test only) lets the same request through.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(certs.ca);
    QSslConfiguration::setDefaultConfiguration(trusting);
    answer = Run([&](HttpManager& m) { m.get(tls.Url("/secure")); }, &ok);
    // Restored before the checks. A failing check returns from the function and would otherwise
    // leave the test CA trusted by all later tests.
    QSslConfiguration::setDefaultConfiguration(saved);
    QVERIFY2(ok, answer.constData());
    QCOMPARE(answer, QByteArray("{\"secure\":true}"));
    // The refusals above must come from checking the peer, so the default for the whole process
    // still has to demand it after all these calls.
    QCOMPARE(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
}

void TestHttpManager::tlsReportLinesOnce()
{
    // Two managers are built here and others by earlier tests, yet each line may appear once in
    // the whole log. The test also holds when run alone, as the first of these two then writes
    // them.
    HttpManager a;
    HttpManager b;
    QCOMPARE(log_->Count("Qt SSL support: "), 1);
    QCOMPARE(log_->Count("Qt build SSL version: "), 1);
    QCOMPARE(log_->Count("Qt runtime SSL version: "), 1);
    QCOMPARE(log_->Count("Qt default SSL protocol enum: "), 1);
}

void TestHttpManager::secretsNeverLogged()
{
    server_.SetJson("/login", "{}");
    server_.SetFile("/avatar.png", "png-bytes");
    bool ok = false;
    // The secrets go under several key names, password, passwd, pwd and uuid, and each value is
    // unique, so a leak can be traced to the call that caused it.
    Run([&](HttpManager& m) { m.postForm(server_.Url("/login"), {{"password", "pw-Form-Secret"}, {"uuid", "uu-Form-1"}}); }, &ok);
    QVERIFY(ok);
    Run([&](HttpManager& m) { m.postJson(server_.Url("/login"), {{"passwd", "pw-Json-Secret"}, {"uuid", "uu-Json-2"}}); }, &ok);
    QVERIFY(ok);
    HttpManager m;
    QSignalSpy done(&m, &HttpManager::downloadFinished);
    m.downloadFile(server_.Url("/avatar.png?uuid=uu-Url-3&pwd=pw-Url-Secret&w=64"), tmp_.filePath("sec/a.png"));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    // These two checks prove that the download URL was logged, with its harmless parameter intact.
    // Without them the search for secrets would also pass if nothing had been written.
    QVERIFY(log_->Contains("download finished. url="));
    QVERIFY(log_->Contains("w=64"));
    for (const char* secret : {"pw-Form-Secret", "uu-Form-1", "pw-Json-Secret", "uu-Json-2", "uu-Url-3", "pw-Url-Secret"})
        QVERIFY2(!log_->Contains(secret), secret);
}

// Runs the slots under a QCoreApplication, which gives the event loop that sockets and timers need
// without asking for a display.
QTEST_GUILESS_MAIN(TestHttpManager)
#include "tst_httpmanager.moc"
