/*
 * Places a web engine view in the form's main_panel and loads one address in it, by GET or by a
 * form POST. Without that panel, view and page stay null, and the loaders only log the address and
 * show the window. What goes to the log passes through LoggableUrl first, while the page gets the
 * full address.
 */
#include "ui/dialog_web.h"

#include "core/logger.h"
#include "core/tdatawork.h"
#include "ui/uiwebbase.h"
#include "ui/uiwidget.h"

#include <QDebug>
#include <QLabel>
#include <QUrl>
#include <QWebEngineHttpRequest>
#include <QWebEngineView>

dialog_web::dialog_web(const QString& title, QWidget* parent)
    : FramDialog(QStringLiteral("dialog_web"), parent)
{
    // Replaces the flags set by the base constructor: the maximise hint goes and the window stays
    // on top.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowStaysOnTopHint);
    setWindowTitle(title);
    if (auto* panel = qobject_cast<UIWidget*>(ui.FindWidget(QStringLiteral("main_panel")))) {
        view = new QWebEngineView(panel);
        page = new UIWebBase(panel);
        view->setPage(page);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        panel->AddWidget(view);
    }
    if (auto* label = qobject_cast<QLabel*>(ui.FindWidget(QStringLiteral("title"))))
        label->setText(title);
    if (auto* minimise = qobject_cast<QWidget*>(ui.FindWidget(QStringLiteral("btn_min"))))
        minimise->show();
    if (auto* maximise = qobject_cast<QWidget*>(ui.FindWidget(QStringLiteral("btn_max"))))
        maximise->hide();
    resize(1200, 720);
}

dialog_web::~dialog_web()
{
    // The view lets go of the page before either is deleted, so it never refers to a dead page.
    // Both are deleted here, ahead of the panel they were created in.
    if (view) {
        view->hide();
        view->stop();
        view->setPage(nullptr);
        delete view;
        view = nullptr;
    }
    delete page;
    page = nullptr;
}

// The pairs ("a b", "1&2") and ("c", "") give a%20b=1%262&c= and no pairs give an empty body.
// Encoding both sides keeps a '&' or '=' inside a value from splitting it.
QByteArray dialog_web::FormBody(const FormPairs& pairs)
{
    QByteArray body;
    for (int i = 0; i < pairs.size(); ++i) {
        if (i > 0)
            body += '&';
        body += QUrl::toPercentEncoding(pairs[i].first);
        body += '=';
        body += QUrl::toPercentEncoding(pairs[i].second);
    }
    return body;
}

QString dialog_web::LoggableUrl(const QString& url)
{
    // Both cuts are needed: page#a?b first becomes page#a, then page.
    QString cut = url.left(url.indexOf(QLatin1Char('?')) >= 0 ? url.indexOf(QLatin1Char('?')) : url.size());
    const int hash = cut.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        cut.truncate(hash);
    // The own uuid stands in some page paths; it is masked like a password.
    const QString uuid = QString::fromStdString(TDataWork::GetInstance()->GetSelf().uuid);
    // Replacing an empty string would put the mask between all characters. The uuid is masked in
    // its percent-encoded and its plain form.
    if (!uuid.isEmpty()) {
        cut.replace(QString::fromLatin1(QUrl::toPercentEncoding(uuid)), QStringLiteral("***"));
        cut.replace(uuid, QStringLiteral("***"));
    }
    const QUrl parsed(cut);
    if (parsed.isValid() && !parsed.userInfo().isEmpty())
        return parsed.adjusted(QUrl::RemoveUserInfo).toString();
    return cut;
}

void dialog_web::OpenUrl(const QString& url)
{
    // Kept in a variable so that the pointer from constData() stays valid during the call.
    const QByteArray shown = LoggableUrl(url).toUtf8();
    CLogger::GetInstance()->Log(LogLevel::Info, "url:%s", shown.constData());
    if (page)
        page->setUrl(QUrl(url));
    show();
}

void dialog_web::PostUrl(const QString& url, const FormPairs& pairs)
{
    qDebug().noquote() << "post url:" << LoggableUrl(url);
    if (page) {
        QWebEngineHttpRequest request(QUrl(url), QWebEngineHttpRequest::Post);
        // Must match the encoding FormBody produces, or the server would not read the body as form
        // fields.
        request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setPostData(FormBody(pairs));
        page->load(request);
    }
    show();
}
