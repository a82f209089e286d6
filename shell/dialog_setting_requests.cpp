// The settings dialog's web calls: profile load and save, password change,
// avatar upload and set-avatar. Request bodies carry the uuid and password,
// so only addresses and reply bodies are ever traced.

#include "shell/dialog_setting.h"

#include "core/helpers.h"
#include "core/httpclient.h"
#include "core/httpmanager.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "shell/settingspages.h"
#include "shell/settingsurl.h"
#include "shell/shellbox.h"
#include "ui/uiimage.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

namespace {

// Empty until set; ChooseAvatar then falls back to the system's file dialog.
dialog_setting::FileChooser& Chooser()
{
    static dialog_setting::FileChooser chooser;
    return chooser;
}

dialog_setting::PasswordListener& Listener()
{
    static dialog_setting::PasswordListener listener;
    return listener;
}

// The reply's top object when it is one with "error" 0.
bool ReplyOk(bool ok, const QByteArray& body, QJsonObject* top)
{
    // top is filled even when the server refuses, so that callers can read "msg". After a failed
    // call or a body that is no object it stays as the caller passed it, which is empty for the
    // callers here.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!ok || !doc.isObject())
        return false;
    *top = doc.object();
    // A missing or non-numeric "error" reads as -1 and counts as a refusal: {"error":0} passes, {}
    // and {"error":"0"} do not.
    return top->value(QStringLiteral("error")).toInt(-1) == 0;
}

// Reads the member data anew for each call, so a request started after a password change carries
// the new password. Callers pass false where the password must not go along or is sent in a field
// of its own.
QVariantMap Credentials(bool withPassword)
{
    const tagMemberInfo self = TDataWork::GetInstance()->GetSelf();
    QVariantMap fields;
    fields.insert(QStringLiteral("uuid"), QString::fromStdString(self.uuid));
    if (withPassword)
        fields.insert(QStringLiteral("password"), QString::fromStdString(self.mw_pwd));
    return fields;
}

} // namespace

void dialog_setting::SetFileChooser(FileChooser chooser)
{
    Chooser() = std::move(chooser);
}

void dialog_setting::SetPasswordListener(PasswordListener listener)
{
    Listener() = std::move(listener);
}

// One call, owned by the dialog (a late reply never reaches a freed dialog);
// the handler runs once and the object is released after it.
template <typename Handler>
static HttpClient* StartCall(QObject* owner, int type, const QString& key, const QVariantMap& fields,
                             Handler handler, const QString& file = QString())
{
    const QString url = SettingsUrl(key);
    // Only an upload names a file; for other calls both the form field name and the path stay
    // empty.
    auto* call = new HttpClient(type, url, fields, file.isEmpty() ? QString() : QStringLiteral("file"), file);
    call->setParent(owner);
    qDebug().noquote() << "settings request" << QUrl(url).path();
    // The dialog is the context object, so the connection ends with it and the handler's captured
    // this cannot dangle. deleteLater is needed because the call is still emitting finishData
    // here. Once it is gone, the QPointer member holding it turns null, which UploadAvatar reads
    // as "nothing running".
    QObject::connect(call, &HttpClient::finishData, owner, [call, handler](bool ok, QByteArray body) {
        handler(ok, body);
        call->deleteLater();
    });
    return call;
}

void dialog_setting::LoadProfile()
{
    QVariantMap fields = Credentials(true);
    fields.insert(QStringLiteral("scene"), QStringLiteral("brief"));
    // Deleting the earlier call also drops its connection, so only the newest reply is handled. If
    // that call has already finished and been freed, the QPointer is null and the delete does
    // nothing. The other requests follow the same pattern.
    delete profileRequest;
    profileRequest = StartCall(this, HttpClient::TypePostForm, QStringLiteral("open_member_profile_url"), fields,
                               [this](bool ok, const QByteArray& body) { LoadData(ok, body); });
    profileRequest->SetAnswerLimit(AnswerLimit::kProfile);
}

void dialog_setting::LoadData(bool ok, const QByteArray& body)
{
    QJsonObject top;
    if (!ReplyOk(ok, body, &top) || !top.value(QStringLiteral("data")).isObject()) {
        // The boxes would otherwise pass for the loaded profile.
        TellFailure(ok, top, QStringLiteral("profile_load_fail"));
        return;
    }
    const QJsonObject data = top.value(QStringLiteral("data")).toObject();
    // Trimmed first, so an address of blanks only becomes empty and FetchAvatar skips it.
    FetchAvatar(data.value(QStringLiteral("avatar")).toString().trimmed());
    if (profilePage)
        profilePage->SetProfile(data);
}

void dialog_setting::FetchAvatar(QString address)
{
    auto* image = ui.FindWidget(QStringLiteral("panel_image"));
    if (!image || address.isEmpty())
        return;
    // Only web addresses are fetched ("//host/a.png" gets "http:").
    const QUrl url = ServerWebUrl(address);
    if (url.isEmpty()) {
        CLogger::GetInstance()->LogInfo("avatar address refused: not a web address");
        return;
    }
    // One manager per fetch, freed in the callback together with its reply. If the dialog goes
    // first, it takes the manager, its child, and the reply with it.
    auto* manager = new QNetworkAccessManager(this);
    QNetworkReply* reply = manager->get(QNetworkRequest(url));
    HttpManager::TakePicture(reply, this, [this, manager, reply](const QByteArray& bytes) {
        // Empty or undecodable bytes leave this pixmap null, and the picture already on show
        // stays.
        QPixmap picture;
        if (!bytes.isEmpty())
            picture.loadFromData(bytes);
        if (!picture.isNull())
            ShowAvatar(picture);
        reply->deleteLater();
        manager->deleteLater();
    });
}

void dialog_setting::ShowAvatar(const QPixmap& picture)
{
    ShowScaledPicture(qobject_cast<QLabel*>(ui.FindWidget(QStringLiteral("panel_image"))), picture);
}

void dialog_setting::SaveProfile()
{
    if (!profilePage)
        return;
    // The room hears of the new nickname only once the profile is saved: a
    // refused save must not rename the user in front of everybody.
    const QString nickname = profilePage->Nickname();
    QVariantMap body = Credentials(true);
    body.insert(QStringLiteral("data"), profilePage->ProfileData().toVariantMap());
    delete saveRequest;
    // The nickname is captured by value: the page can be edited again before the reply comes, and
    // the room must get the name that was actually saved.
    saveRequest = StartCall(this, HttpClient::TypePostJson, QStringLiteral("open_member_extra_url"), body,
                            [this, nickname](bool ok, const QByteArray& reply) {
                                QJsonObject top;
                                if (ReplyOk(ok, reply, &top))
                                    SendNickname(nickname);
                                else
                                    TellFailure(ok, top, QStringLiteral("profile_save_fail"));
                            });
}

void dialog_setting::TellFailure(bool ok, const QJsonObject& top, const QString& key)
{
    const QString text = FailureWords(key, top.value(QStringLiteral("msg")).toString(), ok);
    // The log gets only the text key; the server's own words go to the box alone.
    CLogger::GetInstance()->LogInfo("%s", qPrintable(key));
    ShellBox::Show(ShellBox::Kind::Critical, this, GetText(QStringLiteral("msgbox_title_tips")), text);
}

void dialog_setting::ChangePassword()
{
    if (!passwordPage)
        return;
    // CheckError gives the key of a text, or an empty string when the input may be sent. On a
    // refusal no request starts and the typed passwords stay in the page.
    const QString refusal = passwordPage->CheckError();
    if (!refusal.isEmpty()) {
        ShellBox::Show(ShellBox::Kind::Critical, this, GetText(QStringLiteral("msgbox_title_tips")), GetText(refusal));
        return;
    }
    const QString newPassword = passwordPage->NewPassword();
    QVariantMap fields = Credentials(false);
    fields.insert(QStringLiteral("old_passwd"), passwordPage->OldPassword());
    fields.insert(QStringLiteral("new_passwd"), newPassword);
    // Must come after both passwords have been read into fields. The new one lives on in
    // newPassword, which the reply handler needs.
    passwordPage->Clear();
    delete passwordRequest;
    passwordRequest = StartCall(this, HttpClient::TypePostForm, QStringLiteral("open_member_passwd_url"), fields,
                                [this, newPassword](bool ok, const QByteArray& body) {
                                    OnPasswordReply(ok, body, newPassword);
                                });
}

void dialog_setting::OnPasswordReply(bool ok, const QByteArray& body, const QString& password)
{
    QJsonObject top;
    if (ReplyOk(ok, body, &top)) {
        // Later web calls, joins and re-logins must carry the new password.
        TDataWork::GetInstance()->SetSelfPassword(password.toStdString());
        if (Listener())
            Listener()(password);
        CLogger::GetInstance()->LogInfo("password changed");
        return;
    }
    // Without a "msg" the text depends on ok: true means the server answered, giving
    // "servererror"; false gives "netfail". When ok is false top is empty whatever the body held,
    // so the result is "netfail" then.
    QString text = top.value(QStringLiteral("msg")).toString();
    if (text.isEmpty())
        text = GetText(ok ? QStringLiteral("servererror") : QStringLiteral("netfail"));
    CLogger::GetInstance()->LogInfo("password change refused");
    ShellBox::Show(ShellBox::Kind::Critical, this, GetText(QStringLiteral("msgbox_title_tips")), text);
}

void dialog_setting::ChooseAvatar()
{
    // The file dialog runs its own event loop, in which the room and this dialog with it can be
    // destroyed. The guard is tested before any member is used again.
    const QPointer<dialog_setting> self(this);
    const QString file = Chooser() ? Chooser()(this)
                                   : QFileDialog::getOpenFileName(this, GetText(QStringLiteral("please_select_picture")),
                                                                  QDir::homePath(),
                                                                  QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp)"));
    if (self && !file.isEmpty())
        UploadAvatar(file);
}

void dialog_setting::UploadAvatar(const QString& file)
{
    // A file that cannot be decoded gives a null pixmap: the preview is skipped, but the upload
    // still starts.
    const QPixmap picture(file);
    // Example: with picture A on show, uploading B holds A. Choosing C while B is still going
    // finds a request alive and keeps A, not the preview of B, so a failure of C brings back A.
    auto* image = qobject_cast<QLabel*>(ui.FindWidget(QStringLiteral("panel_image")));
    // What the server holds is shown again if this upload fails: the
    // picture shown before the first of the uploads still going.
    if (!uploadRequest && !avatarRequest)
        heldAvatar = ShownPicture::Of(image);
    if (!picture.isNull())
        ShowAvatar(picture); // before the upload finishes
    // The object storage is a party of its own: it gets the uuid, never the password.
    QVariantMap fields = Credentials(false);
    fields.insert(QStringLiteral("path"), QStringLiteral("test"));
    fields.insert(QStringLiteral("file"), file);
    fields.insert(QStringLiteral("acl"), QStringLiteral("public-read"));
    delete uploadRequest;
    // SetAvatar starts avatarRequest while this call is still alive, since StartCall frees it only
    // after the handler. So there is no moment between the two steps when both pointers are null
    // and a preview could be held as the server's picture.
    uploadRequest = StartCall(
        this, HttpClient::TypeUpload, QStringLiteral("fs_oss_upload_url"), fields,
        [this](bool ok, const QByteArray& body) {
            QJsonObject top;
            if (!ReplyOk(ok, body, &top))
                AvatarUploadFailed(ok, top);
            else if (profilePage)
                SetAvatar(top.value(QStringLiteral("data")).toString());
        },
        file);
}

// Ends both steps of an upload. The held picture is put back first, so it is already in place when
// the box appears.
void dialog_setting::AvatarUploadFailed(bool ok, const QJsonObject& top)
{
    heldAvatar.ShowIn(qobject_cast<QLabel*>(ui.FindWidget(QStringLiteral("panel_image"))));
    TellFailure(ok, top, QStringLiteral("avatar_upload_fail"));
}

void dialog_setting::SetAvatar(const QString& address)
{
    QVariantMap fields = Credentials(true);
    fields.insert(QStringLiteral("avatar"), address);
    delete avatarRequest;
    // To the user the upload and this are one step: either failing is the
    // upload failing.
    avatarRequest = StartCall(this, HttpClient::TypePostForm, QStringLiteral("open_member_avatar_url"), fields,
                              [this](bool ok, const QByteArray& body) {
                                  // Success needs no action, as the preview already shows the new
                                  // picture.
                                  QJsonObject top;
                                  if (!ReplyOk(ok, body, &top))
                                      AvatarUploadFailed(ok, top);
                              });
}
