// The web page dialog loads pages from a loopback server by GET and by form POST.

#include "core/logger.h"
#include "core/tdatawork.h"
#include "ui/dialog_web.h"
#include "ui/testinstall.h"
#include "ui/uiwebbase.h"
#include "ui/uiwidget.h"

#include <QApplication>
#include <QBoxLayout>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <mutex>

namespace {
// One recorded HTTP request.
struct Request {
    QByteArray method;
    QByteArray target;
    // Stays empty when the request has no such header, as a GET usually does.
    QByteArray contentType;
    QByteArray body;
};

// A tiny HTTP server on loopback that records requests and answers a page.
class PageServer : public QTcpServer {
public:
    // Complete requests in the order they were finished. Tests take the oldest one or clear the
    // list first, because the server outlives each test.
    QList<Request> requests;

    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this]() {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { Read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    // Runs for every chunk that arrives. The bytes so far are kept in a property of the socket, so
    // each connection has its own buffer, and parsing starts again from the beginning until the
    // headers and the whole body are there.
    void Read(QTcpSocket* socket)
    {
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        socket->setProperty("buffer", buffer);
        // The blank line ends the headers; without it the request is still incomplete.
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        // Stays 0 without a Content-Length header, so a GET is complete at the blank line.
        int length = 0;
        // Splitting at the line feed leaves a carriage return on each line, which the trimming
        // below removes.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (const QByteArray& line : lines.mid(1)) {
            // Only the first colon separates name and value, so a value such as host:port stays
            // whole.
            const int colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toInt();
            else if (name == "content-type")
                request.contentType = value;
        }
        // The 4 is the length of the blank line marker. With end at 100 and a length of 20, the
        // request is complete at 124 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        // The browser may ask for the icon by itself. It gets an answer but is not recorded, so it
        // cannot be mistaken for a page load.
        if (request.target != "/favicon.ico")
            requests.append(request);
        // The link's id is what linkClicksStayPut() uses to find and click it.
        const QByteArray page = "<html><body><a id='l' href='/elsewhere'>link</a>page</body></html>";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(page.size()) + "\r\n\r\n" + page);
        // Qt sends the data still waiting before it closes, so the page is not cut short.
        socket->disconnectFromHost();
    }
};

// Guards g_output, since Qt may call a message handler from any thread.
std::mutex g_outputMutex;
QStringList g_output;

// Qt messages and logger lines go into the same list, so one search covers both ways a secret
// could be printed.
void CaptureDebug(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    g_output << text;
}
} // namespace

class tst_dialog_web : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Comes first because it sets OSTRA_HOME and loads the forms, both of which have to be in
        // place before a dialog is built.
        QVERIFY(testinstall::Prepare(home));
        // Port 0 lets the system choose a free port, so the base address can only be put together
        // afterwards.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
        CLogger::GetInstance()->SetCaptureHook([](int, const std::string& line) {
            std::lock_guard<std::mutex> lock(g_outputMutex);
            g_output << QString::fromStdString(line);
        });
        qInstallMessageHandler(CaptureDebug);
    }

    void cleanupTestCase()
    {
        // Both hooks are taken out again, so that messages from the teardown no longer reach the
        // list.
        qInstallMessageHandler(nullptr);
        CLogger::GetInstance()->SetCaptureHook(nullptr);
        server.close();
    }

    void builtFromItsForm()
    {
        QWidget owner;
        dialog_web dialog(QStringLiteral("Mall"), &owner);
        QVERIFY(dialog.isWindow());
        QVERIFY(dialog.View());
        QVERIFY(dialog.Page());
        QCOMPARE(dialog.View()->page(), static_cast<QWebEnginePage*>(dialog.Page()));
        auto* panel = qobject_cast<UIWidget*>(dialog.Registry().FindWidget(QStringLiteral("main_panel")));
        QVERIFY(panel && panel->GetLayout()->indexOf(dialog.View()) >= 0);
        QCOMPARE(dialog.size(), QSize(1200, 720));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Mall"));
    }

    void loadsByGet()
    {
        dialog_web dialog(QStringLiteral("page"));
        QSignalSpy loaded(dialog.Page(), &QWebEnginePage::loadFinished);
        {
            // The lock has its own block because the page load logs through the same mutex.
            // Holding it across OpenUrl() would block the hooks.
            std::lock_guard<std::mutex> lock(g_outputMutex);
            g_output.clear();
        }
        dialog.OpenUrl(base + QStringLiteral("/rank?uid=5&passwd=s3cret"));
        QVERIFY(dialog.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() > 0, 60000);
        QVERIFY(loaded.last().at(0).toBool());
        QVERIFY(!server.requests.isEmpty());
        const Request request = server.requests.takeFirst();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/rank?uid=5&passwd=s3cret"));

        std::lock_guard<std::mutex> lock(g_outputMutex);
        // The address must be logged exactly once, which also shows that the capture works;
        // otherwise the search for the password would pass on an empty list.
        QVERIFY(g_output.filter(QStringLiteral("url:") + base + QStringLiteral("/rank")).size() == 1);
        QVERIFY(g_output.filter(QStringLiteral("s3cret")).isEmpty());
    }

    void loadsByFormPost()
    {
        dialog_web dialog(QStringLiteral("page"));
        QSignalSpy loaded(dialog.Page(), &QWebEnginePage::loadFinished);
        {
            std::lock_guard<std::mutex> lock(g_outputMutex);
            g_output.clear();
        }
        // Drops what earlier tests left behind, so the first request is the one posted here.
        server.requests.clear();
        const dialog_web::FormPairs pairs = {{QStringLiteral("uuid"), QStringLiteral("5")},
                                             {QStringLiteral("password"), QStringLiteral("p&ss=w%rd 密~")}};
        dialog.PostUrl(base + QStringLiteral("/pay?token=hidden"), pairs);
        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() > 0, 60000);
        QVERIFY(!server.requests.isEmpty());
        const Request request = server.requests.takeFirst();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/pay?token=hidden"));
        QCOMPARE(request.contentType, QByteArray("application/x-www-form-urlencoded"));
        // In the password, & becomes %26, = becomes %3D, % becomes %25 and the space %20. The
        // Chinese character turns into its three UTF-8 bytes, E5 AF 86, and ~ stays as it is.
        QCOMPARE(request.body, QByteArray("uuid=5&password=p%26ss%3Dw%25rd%20%E5%AF%86~"));

        std::lock_guard<std::mutex> lock(g_outputMutex);
        // Neither the raw nor the encoded password may be logged, nor the token from the query.
        QVERIFY(g_output.filter(QStringLiteral("w%rd")).isEmpty());
        QVERIFY(g_output.filter(QStringLiteral("p%26ss")).isEmpty());
        QVERIFY(g_output.filter(QStringLiteral("hidden")).isEmpty());
    }

    void linkClicksStayPut()
    {
        dialog_web dialog(QStringLiteral("page"));
        QSignalSpy loaded(dialog.Page(), &QWebEnginePage::loadFinished);
        QSignalSpy announced(dialog.Page(), &UIWebBase::ResultHerf);
        server.requests.clear();
        dialog.OpenUrl(base + QStringLiteral("/start"));
        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() > 0, 60000);
        // The click is made by script inside the page, so it takes the same path as a link
        // followed there.
        dialog.Page()->runJavaScript(QStringLiteral("document.getElementById('l').click();"));
        QTRY_VERIFY_WITH_TIMEOUT(announced.count() > 0, 30000);
        QCOMPARE(announced.last().at(0).toString(), base + QStringLiteral("/elsewhere"));
        // The link is announced through the signal while the page stays where it was, and the
        // server must not see a request for the target.
        QCOMPARE(dialog.Page()->url().path(), QStringLiteral("/start"));
        for (const Request& request : server.requests)
            QVERIFY(request.target != "/elsewhere");
    }

    void closeOnlyHides()
    {
        dialog_web dialog(QStringLiteral("page"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The handler is called directly with no button, so it has to go by the name alone.
        dialog.OnButtonClicked(nullptr, QStringLiteral("btn_close"));
        QVERIFY(!dialog.isVisible());
        // The view and page must survive closing, as the dialog is only hidden.
        QVERIFY(dialog.View());
        QVERIFY(dialog.Page());
    }

    void formBody_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("reserved") << "a&b=c%d" << QByteArray("k=a%26b%3Dc%25d");
        // A space becomes %20 and a plus %2B, so the two cannot be confused when decoded.
        QTest::newRow("space and plus") << "a b+c" << QByteArray("k=a%20b%2Bc");
        QTest::newRow("unreserved") << "Az09-._~" << QByteArray("k=Az09-._~");
        QTest::newRow("empty") << "" << QByteArray("k=");
    }

    void formBody()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(dialog_web::FormBody({{QStringLiteral("k"), value}}), encoded);
        // No pairs give an empty body, unlike one pair with an empty value, which gives "k=".
        QCOMPARE(dialog_web::FormBody({}), QByteArray());
    }

    void loggableUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("logged");
        QTest::newRow("query") << "http://h/p?passwd=x&a=1" << "http://h/p";
        QTest::newRow("plain") << "http://h/p" << "http://h/p";
        QTest::newRow("user info") << "http://u:pw@h/p" << "http://h/p";
        QTest::newRow("fragment") << "http://h/p#pw" << "http://h/p";
        QTest::newRow("own uuid in the path") << "http://h/rank/own-uuid-1/1001" << "http://h/rank/***/1001";
        // The uuid "own uuid/2" has to be recognised in its encoded form. Its escaped slash does
        // not split the path, so the whole segment is replaced.
        QTest::newRow("own uuid, encoded") << "http://h/car/own%20uuid%2F2?passwd=x" << "http://h/car/***";
    }

    void loggableUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, logged);
        tagMemberInfo self(7);
        // Picks the uuid that the row's address contains; only the encoded row has %20.
        self.uuid = url.contains(QLatin1String("%20")) ? "own uuid/2" : "own-uuid-1";
        TDataWork::GetInstance()->SetSelf(self);
        QCOMPARE(dialog_web::LoggableUrl(url), logged);
    }

private:
    QTemporaryDir home;
    PageServer server;
    QString base;
};

int main(int argc, char** argv)
{
    // Qt WebEngine needs this set before the application object exists, hence a main() of its own.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    tst_dialog_web test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialog_web.moc"
