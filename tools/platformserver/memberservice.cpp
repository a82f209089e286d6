/*
 * Takes member requests from the web server, picks a handler by path, and answers in JSON. A
 * handler reads its fields from a form, JSON or multipart body, finds the account in the read-only
 * demo data, and then reads or changes the profile store, which holds all that can change. A
 * picture goes through two calls: the upload stores it and returns its full address, and the
 * avatar call then ties such an address to the account. Uploaded pictures are read back by GET
 * under the same path.
 */
#include "tools/platformserver/memberservice.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace platform_web {

using platform_demo::Account;

namespace {

// Without data the key is left out altogether, since the default QJsonValue is null: Answer(0,
// "ok") gives {"error":0,"msg":"ok"}.
QByteArray Answer(int error, const QString& msg, const QJsonValue& data = QJsonValue())
{
    QJsonObject o{{"error", error}, {"msg", msg}};
    if (!data.isNull())
        o.insert("data", data);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray Refused()
{
    return Answer(401, QStringLiteral("登录已失效"));
}

// Form encoding writes a space as '+', which QUrlQuery leaves alone. The replacement has to come
// before percent-decoding, so that an encoded plus survives: "a+b%2Bc" ends up as "a b+c".
QUrlQuery Form(const WebRequest& request)
{
    QByteArray text = request.body;
    text.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(text));
}

// A missing key yields an empty string, so handlers can't tell an absent field from an empty one.
QString Field(const QUrlQuery& form, const char* key)
{
    return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

std::string Str(const QString& text)
{
    return text.toStdString();
}

} // namespace

MemberService::MemberService(const platform_demo::DemoData& demo, platform_demo::ProfileStore& profiles)
    : demo_(demo)
    , profiles_(profiles)
{
}

void MemberService::Note(const std::string& line) const
{
    if (journal_)
        journal_(line);
}

// Null stands for an unknown uuid as well as a wrong password, so callers answer both alike. The
// password is compared by the profile store, because that is where OnPassword writes a new one.
const Account* MemberService::Check(const QString& uuid, const QString& password) const
{
    const Account* account = demo_.FindLoginByUuid(Str(uuid));
    return account && profiles_.PasswordMatches(*account, Str(password)) ? account : nullptr;
}

// False means the request belongs to someone else; status and content type are then left
// untouched.
bool MemberService::Handle(const WebRequest& request, const QString& base, WebResponse* response)
{
    QByteArray body;
    if (request.method == "GET" && request.path.startsWith("/fs/oss/")) {
        if (!profiles_.Picture(request.path.toStdString(), &response->body))
            return false;
        response->status = 200;
        response->contentType = "image/png";
        return true;
    }
    if (request.method != "POST")
        return false;
    if (request.path == "/open/member/profile")
        body = OnProfile(request, base);
    else if (request.path == "/open/member/extra")
        body = OnExtra(request);
    else if (request.path == "/open/member/passwd")
        body = OnPassword(request);
    else if (request.path == "/fs/oss/upload")
        body = OnUpload(request, base);
    else if (request.path == "/open/member/avatar")
        body = OnAvatar(request, base);
    else
        return false;
    // A refused call also goes out as HTTP 200; the client has to look at "error" in the body.
    response->status = 200;
    response->contentType = "application/json; charset=utf-8";
    response->body = body;
    return true;
}

QByteArray MemberService::OnProfile(const WebRequest& request, const QString& base)
{
    const QUrlQuery form = Form(request);
    const Account* account = Check(Field(form, "uuid"), Field(form, "password"));
    if (!account)
        return Refused();
    const platform_demo::Profile p = profiles_.ProfileOf(*account);
    Note("profile load " + std::to_string(account->userid));
    // The profile names the avatar by its full address; member records by path.
    QString avatar = QString::fromStdString(profiles_.AvatarOf(*account));
    // A leading '/' marks a picture kept by path, which needs the server's address in front. Other
    // avatar addresses go out as stored.
    if (avatar.startsWith(QLatin1Char('/')))
        avatar.prepend(base);
    return Answer(0, "ok",
                  QJsonObject{{"nickname", QString::fromStdString(profiles_.NicknameOf(*account))},
                              {"avatar", avatar},
                              {"signature", QString::fromStdString(p.signature)},
                              {"gender", p.gender},
                              {"birthday", QString::fromStdString(p.birthday)},
                              {"province", QString::fromStdString(p.province)},
                              {"district", QString::fromStdString(p.district)}});
}

QByteArray MemberService::OnExtra(const WebRequest& request)
{
    const QJsonObject top = QJsonDocument::fromJson(request.body).object();
    const Account* account = Check(top.value("uuid").toString(), top.value("password").toString());
    if (!account)
        return Refused();
    const QJsonObject data = top.value("data").toObject();
    // Starting from the stored profile keeps what this call doesn't carry, such as the signature.
    platform_demo::Profile p = profiles_.ProfileOf(*account);
    // A missing or non-integer gender keeps the old value, while a missing birthday, province or
    // district is saved as empty.
    p.gender = data.value("gender").toInt(p.gender);
    p.birthday = Str(data.value("birthday").toString());
    p.province = Str(data.value("province").toString());
    p.district = Str(data.value("district").toString());
    profiles_.SetProfile(account->userid, p);
    // The nickname is stored apart from the profile, and a blank one leaves the current name in
    // place.
    const QString nickname = data.value("nickname").toString().trimmed();
    if (!nickname.isEmpty())
        profiles_.SetNickname(account->userid, Str(nickname));
    Note("profile save " + std::to_string(account->userid));
    return Answer(0, "ok");
}

QByteArray MemberService::OnPassword(const WebRequest& request)
{
    const QUrlQuery form = Form(request);
    const Account* account = Check(Field(form, "uuid"), Field(form, "old_passwd"));
    const QString fresh = Field(form, "new_passwd");
    // The old password is judged first, so error 1 wins when both passwords are bad.
    if (!account) {
        Note("password change refused");
        return Answer(1, QStringLiteral("旧密码错误"));
    }
    // The limit counts UTF-8 bytes, not characters: five Chinese characters of three bytes each
    // fit (15), six don't (18).
    if (fresh.isEmpty() || fresh.toUtf8().size() > 16)
        return Answer(2, QStringLiteral("新密码无效"));
    profiles_.SetPassword(account->userid, Str(fresh));
    Note("password changed " + std::to_string(account->userid));
    return Answer(0, "ok");
}

QByteArray MemberService::OnUpload(const WebRequest& request, const QString& base)
{
    // The object storage knows the uuid and nothing else of the account: a
    // part it does not take (a password above all) refuses the upload.
    QString uuid, folder = QStringLiteral("test");
    QByteArray bytes;
    for (const WebPart& part : TestWebServer::ParseMultipart(request)) {
        if (part.name == "uuid") {
            uuid = QString::fromUtf8(part.body);
        } else if (part.name == "path") {
            folder = QString::fromUtf8(part.body);
        } else if (part.name == "file") {
            // A "file" part without a file name is ignored; bytes then stays empty and fails below
            // as an invalid picture.
            if (!part.fileName.isEmpty())
                bytes = part.body;
        } else if (part.name != "acl") {
            Note("upload refused: unknown field " + part.name.left(32).toStdString());
            return Answer(3, QStringLiteral("unknown field"));
        }
    }
    // The account is looked up only after the loop, because the parts may come in any order.
    const Account* account = demo_.FindLoginByUuid(Str(uuid));
    if (!account)
        return Refused();
    // Small pictures only, under a plain folder name.
    constexpr int kMaxUpload = 4 * 1024 * 1024;
    if (bytes.size() > kMaxUpload)
        return Answer(3, QStringLiteral("文件过大"));
    // The format is detected from the bytes themselves; the file name plays no part.
    const QImage picture = QImage::fromData(bytes);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]{1,32}$"));
    if (picture.isNull() || !plain.match(folder).hasMatch())
        return Answer(3, QStringLiteral("文件无效"));
    // Whatever format came in, the picture is written anew as PNG, which lets Handle serve every
    // stored picture as image/png.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    const std::string path = profiles_.StorePicture(Str(folder), "png", png);
    Note("upload " + std::to_string(account->userid) + " " + path);
    return Answer(0, "ok", base + QString::fromStdString(path));
}

QByteArray MemberService::OnAvatar(const WebRequest& request, const QString& base)
{
    const QUrlQuery form = Form(request);
    const Account* account = Check(Field(form, "uuid"), Field(form, "password"));
    if (!account)
        return Refused();
    // With base B, the address B/fs/oss/x is cut to /fs/oss/x. The slash must stay, as OnProfile
    // recognises it and puts the current base back in front, so the avatar still works when the
    // server's port changes.
    QString address = Field(form, "avatar").trimmed();
    // Our own pictures are kept by path, as member records name them.
    if (address.startsWith(base + QLatin1Char('/')))
        address = address.mid(base.size());
    if (address.isEmpty())
        return Answer(2, QStringLiteral("头像地址无效"));
    profiles_.SetAvatar(account->userid, Str(address));
    Note("avatar save " + std::to_string(account->userid));
    return Answer(0, "ok");
}

} // namespace platform_web
