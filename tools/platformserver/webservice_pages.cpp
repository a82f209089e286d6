// The pages of the room's tool bars: ranking, recharge, garage and the two
// games. Each names the account its address carries when the uuid or id (and
// for the garage and games, the password) match, else says it does not know
// the account. Nothing of the address reaches the journal beyond its path.

#include "tools/platformserver/webservice.h"

#include <QUrl>
#include <QUrlQuery>

namespace platform_web {

namespace {

std::string Std(const QString& text)
{
    return text.toStdString();
}

QByteArray ToolPage(const QString& title, const QString& who)
{
    const QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
        "<style>body{font-family:sans-serif;background:#f4f6fb;color:#333;margin:0}"
        "header{background:linear-gradient(90deg,#6a5af9,#d66efd);color:#fff;padding:18px 24px;font-size:22px}"
        "main{padding:24px}#who{font-size:18px}</style></head>"
        "<body><header>%1</header><main><p id=\"who\">%2</p></main></body></html>")
        .arg(title.toHtmlEscaped(), who.toHtmlEscaped());
    return html.toUtf8();
}

// The path's segments after a prefix, percent-decoded ("" when missing).
QString Segment(const QByteArray& path, const QByteArray& prefix, int index)
{
    const QList<QByteArray> parts = path.mid(prefix.size()).split('/');
    return index < parts.size() ? QUrl::fromPercentEncoding(parts.at(index)) : QString();
}

} // namespace

bool WebService::ToolbarPage(const WebRequest& request, WebResponse* response) const
{
    const QUrlQuery query(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded));
    const auto field = [&](const char* name) { return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const QByteArray& path = request.path;
    QString title;
    const platform_demo::Account* account = nullptr;
    bool needsPassword = false;
    QString password;
    if (path.startsWith("/home/wnd/rank/room/")) {
        title = QStringLiteral("排行榜");
        account = demo_.FindLoginByUuid(Std(Segment(path, "/home/wnd/rank/room/", 0)));
    } else if (path.startsWith("/home/payment/recharge/")) {
        title = QStringLiteral("充值");
        account = demo_.FindLoginByUuid(Std(Segment(path, "/home/payment/recharge/", 0)));
    } else if (path.startsWith("/home/wnd/garage/")) {
        title = QStringLiteral("座驾");
        account = demo_.FindLoginByUuid(Std(Segment(path, "/home/wnd/garage/", 0)));
        needsPassword = true;
        password = field("passwd");
    } else if (path == "/" && query.hasQueryItem(QStringLiteral("uuid"))) {
        title = QStringLiteral("游戏");
        account = demo_.FindLoginByUuid(Std(field("uuid")));
        needsPassword = true;
        password = field("passwd");
    } else if (path == "/game/" || path == "/game") {
        title = QStringLiteral("游戏");
        account = demo_.FindLogin(field("account").toInt());
        needsPassword = true;
        password = field("pwd");
    } else {
        return false;
    }
    if (account && needsPassword && !shared_.Profiles().PasswordMatches(*account, Std(password)))
        account = nullptr;
    const QString who = account ? QStringLiteral("%1 (%2)")
                                      .arg(QString::fromStdString(shared_.Profiles().NicknameOf(*account)))
                                      .arg(account->userid)
                                : QStringLiteral("未知账号");
    response->status = 200;
    response->contentType = "text/html; charset=utf-8";
    response->body = ToolPage(title, who);
    return true;
}

} // namespace platform_web
