#pragma once
// Shared by the room management tests: a throw-away installation folder with
// the built-in configuration, texts and layouts, a logged-in owner whose
// uuid needs percent-encoding, and captured boxes, toasts and debug output.

#include "core/tdatawork.h"
#include "roomfeatures/roommgrcall.h"
#include "tools/testwebserver/testwebserver.h"
#include "ui/uimanage.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace roommgrfixture {

constexpr int kRoom = 10001;
const char* const kPassword = "login-secret-5521";
// A space and a slash: the uuid must be percent-encoded into addresses.
const char* const kUuid = "uu id/10001-sentinel";
const char* const kUuidEncoded = "uu%20id%2F10001-sentinel";

inline bool Prepare(QTemporaryDir& home)
{
    if (!home.isValid())
        return false;
    QDir().mkpath(home.path() + "/skin/avatars");
    qputenv("OSTRA_HOME", home.path().toUtf8());
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->LoadConfig();
    dfg->LoadTextConfig();
    dfg->LoadThemes();
    tagMemberInfo self(kRoom);
    self.nickname = "Owner";
    self.uuid = kUuid;
    dfg->SetSelf(self);
    dfg->SetSelfPassword(kPassword);
    return InstallFormRegistry()->LoadFile(QStringLiteral(":/file/jb_from.xml"), nullptr);
}

inline QByteArray Png(const QColor& colour, int size = 8)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The fields of a request as "key=value" texts (form, JSON or multipart).
inline QStringList Fields(const WebRequest& request)
{
    QStringList out;
    const QByteArray type = request.Header("Content-Type");
    if (type.startsWith("application/json")) {
        const QJsonObject top = QJsonDocument::fromJson(request.body).object();
        for (auto it = top.begin(); it != top.end(); ++it) {
            const QJsonValue v = it.value();
            QString text;
            if (v.isArray())
                text = QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
            else if (v.isBool())
                text = v.toBool() ? "true" : "false";
            else if (v.isDouble())
                text = QString::number(v.toDouble());
            else
                text = v.toString();
            out << it.key() + "=" + text;
        }
    } else if (type.startsWith("multipart/form-data")) {
        for (const WebPart& part : TestWebServer::ParseMultipart(request))
            out << QString::fromUtf8(part.name) + "=" + (part.fileName.isEmpty() ? QString::fromUtf8(part.body) : "<file>");
    } else if (!request.body.isEmpty()) {
        for (const auto& item : QUrlQuery(QString::fromUtf8(request.body)).queryItems(QUrl::FullyDecoded))
            out << item.first + "=" + item.second;
    }
    out.sort();
    return out;
}

} // namespace roommgrfixture
