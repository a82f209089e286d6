/*
 * Turns a configuration key and its arguments into a web call and brings the answer back to the
 * page that asked. Address encodes the arguments, fills them into the configured pattern and swaps
 * in the test server if one is set. Start hands the call to an HttpClient, and when that finishes,
 * Parse reduces the raw bytes to a RoomMgrReply for the handler. The UI helpers show a message or
 * pick a file, through a hook when one is set. The test server and the hooks are process-wide
 * statics, so a value set by one test stays in force until it is set back.
 */
#include "roomfeatures/roommgrcall.h"

#include "core/httpclient.h"
#include "core/tdatawork.h"
#include "ui/toastwidget.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>

namespace {

QString& WebBase()
{
    static QString base;
    return base;
}

RoomMgrUi::BoxHook& BoxHookRef()
{
    static RoomMgrUi::BoxHook hook;
    return hook;
}

RoomMgrUi::ToastHook& ToastHookRef()
{
    static RoomMgrUi::ToastHook hook;
    return hook;
}

RoomMgrUi::FileChooser& ChooserRef()
{
    static RoomMgrUi::FileChooser chooser;
    return chooser;
}

QString SelfUuid()
{
    return QString::fromStdString(TDataWork::GetInstance()->GetSelf().uuid);
}

// "%N" markers filled in one pass, so an argument holding "%2" stays as it is.
QString Fill(const QString& pattern, const QStringList& args)
{
    QString out;
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1].isDigit()) {
            const int n = pattern[i + 1].digitValue();
            // A marker is a single digit: "%12" is argument 1 followed by a plain "2". "%0", or
            // "%3" with two arguments, is copied as it stands.
            if (n >= 1 && n <= args.size()) {
                out += args[n - 1];
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

QString Rebased(const QString& address)
{
    if (WebBase().isEmpty() || address.isEmpty())
        return address;
    QUrl url(address, QUrl::TolerantMode);
    const QUrl base(WebBase());
    url.setScheme(base.scheme());
    url.setHost(base.host());
    // A base without a port gives -1 here, which also clears the port of the configured address.
    // Path and query are kept.
    url.setPort(base.port());
    // Fully encoded, so that an escape such as %2F in an argument is not turned back into a
    // separator.
    return url.toString(QUrl::FullyEncoded);
}

QStringList Encoded(const QStringList& args)
{
    QStringList out;
    for (const QString& arg : args)
        out << QString::fromLatin1(QUrl::toPercentEncoding(arg));
    return out;
}

// The address as a debug line may show it: the uuid masked, no query.
QString LoggedAddress(const QString& key, const QStringList& args)
{
    const QString uuid = SelfUuid();
    QStringList masked;
    for (const QString& arg : args)
        masked << (!uuid.isEmpty() && arg == uuid ? QStringLiteral("***") : arg);
    // Built without the test base, so the line names the configured host even while a test
    // redirects the call.
    const QUrl url(Fill(GetConfig(key), masked), QUrl::TolerantMode);
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
}

} // namespace

RoomMgrReply RoomMgrReply::Parse(bool ok, const QByteArray& body)
{
    RoomMgrReply reply;
    reply.ok = ok;
    if (!ok)
        return reply; // the transfer's error text is never shown: it names the address
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return reply;
    reply.isObject = true;
    const QJsonObject top = doc.object();
    const QJsonValue error = top.value(QStringLiteral("error"));
    // Text such as "0" and numbers that are not whole also end as -1, so Success() needs a real
    // numeric 0.
    reply.error = error.isDouble() ? error.toInt(-1) : -1;
    reply.msg = top.value(QStringLiteral("msg")).toString();
    reply.data = top.value(QStringLiteral("data"));
    return reply;
}

QString RoomMgrReply::Reason() const
{
    if (!msg.isEmpty())
        return msg;
    // Parse leaves msg empty when the transfer failed, so that case always reaches this line and
    // gives the network text.
    return GetText(ok ? QStringLiteral("servererror") : QStringLiteral("netfail"));
}

namespace RoomMgrCall {

void SetWebBase(const QString& base)
{
    WebBase() = base;
}

QString Address(const QString& key, const QStringList& args)
{
    // Encoding must come before filling: a "/" or "&" inside an argument then cannot change the
    // structure of the address. "a/b" becomes "a%2Fb", and the single pass of Fill does not take
    // that "%2" for a marker.
    return Rebased(Fill(GetConfig(key), Encoded(args)));
}

QVariantMap Credentials(bool withPassword)
{
    const tagMemberInfo self = TDataWork::GetInstance()->GetSelf();
    QVariantMap fields;
    fields.insert(QStringLiteral("uuid"), QString::fromStdString(self.uuid));
    if (withPassword)
        fields.insert(QStringLiteral("password"), QString::fromStdString(self.mw_pwd));
    return fields;
}

HttpClient* Start(QObject* owner, const char* label, int type, const QString& key, const QStringList& args,
                  const QVariantMap& body, Handler handler, const QString& file)
{
    const QString address = Address(key, args);
    QStringList named; // field names only, the secret ones left out
    for (const QString& field : body.keys()) {
        if (!field.contains(QLatin1String("password")) && field != QLatin1String("uuid"))
            named << field;
    }
    qDebug().noquote() << "request :" << label << "fields" << named.join(QLatin1Char(',')) << "url"
                       << LoggedAddress(key, args);
    auto* call = new HttpClient(type, address, body, file.isEmpty() ? QString() : QStringLiteral("file"), file);
    // The owner's destruction also deletes a call that is still running.
    call->setParent(owner);
    // With the owner as context, the connection ends with it, so the handler cannot run on a page
    // that is gone.
    QObject::connect(call, &HttpClient::finishData, owner, [call, label, handler](bool ok, QByteArray data) {
        const RoomMgrReply reply = RoomMgrReply::Parse(ok, data);
        qDebug().noquote() << "response :" << label << "ok" << ok << "error" << reply.error << "bytes" << data.size();
        // Runs inside the client's own signal, and the client is used again below, so a handler
        // must not delete it directly.
        handler(reply);
        // Only the client that delivered this reply goes.
        call->deleteLater();
    });
    return call;
}

// The slot is empty again once the delivered client has been deleted, because QPointer clears
// itself. Do not call this from the handler of the call held in the same slot: it deletes that
// client at once, while it is still emitting.
void Restart(QPointer<HttpClient>& slot, QObject* owner, const char* label, int type, const QString& key,
             const QStringList& args, const QVariantMap& body, Handler handler)
{
    // Deleting drops the connection too, so the old handler never runs. An empty slot is fine, as
    // deleting null does nothing.
    delete slot.data();
    slot = Start(owner, label, type, key, args, body, std::move(handler));
}

} // namespace RoomMgrCall

namespace RoomMgrUi {

void SetBoxHook(BoxHook hook)
{
    BoxHookRef() = std::move(hook);
}

void SetToastHook(ToastHook hook)
{
    ToastHookRef() = std::move(hook);
}

void SetFileChooser(FileChooser chooser)
{
    ChooserRef() = std::move(chooser);
}

void ShowBox(BoxKind kind, QWidget* parent, const QString& title, const QString& text)
{
    // A hook returns straight away, whereas exec() below blocks in its own event loop until the
    // user answers.
    if (BoxHookRef()) {
        BoxHookRef()(kind, title, text);
        return;
    }
    QMessageBox box(kind == BoxKind::Critical ? QMessageBox::Critical : QMessageBox::Information, title, text,
                    QMessageBox::Ok, parent);
    // Keeps Qt from reading markup in a text that may come from the server.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShowToast(const QString& text, QWidget* over)
{
    if (ToastHookRef()) {
        ToastHookRef()(text);
        return;
    }
    // Not the screen's corner: the dialog stays on top, and its owner looks at it.
    ToastWidget::ShowToast(text, 3000, over);
}

QString ChooseImage(QWidget* parent)
{
    if (ChooserRef())
        return ChooserRef()(parent);
    return QFileDialog::getOpenFileName(parent, QStringLiteral("请选择图片"), QDir::homePath(),
                                        QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp)"));
}

void ShowSaveFailure(const RoomMgrReply& reply, QWidget* over)
{
    QString text = GetText(QStringLiteral("room_mgr_save_fail"));
    if (text.isEmpty())
        text = QStringLiteral("保存失败：%1");
    // The UI text needs a %1, since that is where the reason goes.
    ShowToast(text.arg(reply.Reason()), over);
}

void ShowLoadFailure(const RoomMgrReply& reply, QWidget* over)
{
    QString text = GetText(QStringLiteral("room_mgr_load_fail"));
    if (text.isEmpty())
        text = QStringLiteral("房间信息加载失败");
    // Only the server's own message is added; after a failed transfer it is empty and the plain
    // line stands alone.
    if (!reply.msg.isEmpty())
        text += QStringLiteral("：") + reply.msg;
    ShowToast(text, over);
}

} // namespace RoomMgrUi
