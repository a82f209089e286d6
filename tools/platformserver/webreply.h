#pragma once
// The web side's JSON answers and form reading, shared by its request files.

#include "tools/testwebserver/testwebserver.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrlQuery>

namespace platform_web {

inline QByteArray Json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// {"error":0,"msg":"ok","data":...}
inline QByteArray Ok(const QJsonValue& data)
{
    return Json({ { "error", 0 }, { "msg", "ok" }, { "data", data } });
}

// {"error":code,"msg":...}
inline QByteArray Fail(int code, const QString& msg)
{
    return Json({ { "error", code }, { "msg", msg } });
}

// Form fields of a POST body, or the query of a GET.
inline QUrlQuery Params(const WebRequest& request)
{
    QByteArray text = request.method == "POST" ? request.body : QByteArray();
    const int q = request.target.indexOf('?');
    if (text.isEmpty() && q >= 0)
        text = request.target.mid(q + 1);
    text.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(text));
}

inline QString Field(const QUrlQuery& q, const char* key)
{
    return q.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

} // namespace platform_web
