#pragma once
// The web calls of the room management dialog and its pages, made one way:
// the address from a configuration key with its placeholders filled
// (percent-encoded), the own uuid and password in the body, one HttpClient per
// call owned by the page, the reply read as {"error", "msg", "data"}, and the
// client that delivered a reply deleted after its handler. Debug lines name
// the call and the address with the uuid masked and no query; no body, uuid or
// password is ever written. Also the dialog's message boxes, toasts and file
// dialog, which tests answer in place of a user. GUI thread only.

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class HttpClient;
class QWidget;

struct RoomMgrReply {
    bool ok = false;       // the transfer succeeded
    bool isObject = false; // the body is a JSON object
    int error = -1;        // "error"; -1 when absent or not a number
    QString msg;           // "msg" when it is text
    QJsonValue data;       // "data" as sent

    bool Success() const { return ok && isObject && error == 0; }
    // What a user is told about a failed call: the server's "msg", else a
    // short plain line; never the transfer's error text.
    QString Reason() const;
    static RoomMgrReply Parse(bool ok, const QByteArray& body);
};

namespace RoomMgrCall {

using Handler = std::function<void(const RoomMgrReply& reply)>;

// The configured address of a key with %1, %2... replaced by the arguments,
// each percent-encoded; with a test base set, its scheme, host and port.
QString Address(const QString& key, const QStringList& args);
// The own "uuid" and, when asked, "password" of the current user.
QVariantMap Credentials(bool withPassword);
// Starts one call owned by `owner`; the handler runs once, then the client is
// deleted. The label names the call in the debug lines.
HttpClient* Start(QObject* owner, const char* label, int type, const QString& key, const QStringList& args,
                  const QVariantMap& body, Handler handler, const QString& file = QString());
// As Start, for a load whose newest call wins: a call still running in `slot`
// is dropped first, so an older reply never overwrites a newer one.
void Restart(QPointer<HttpClient>& slot, QObject* owner, const char* label, int type, const QString& key,
             const QStringList& args, const QVariantMap& body, Handler handler);

// Tests point every address at a loopback server ("" : configured again).
void SetWebBase(const QString& base);

} // namespace RoomMgrCall

namespace RoomMgrUi {

enum class BoxKind { Information, Critical };
using BoxHook = std::function<void(BoxKind kind, const QString& title, const QString& text)>;
using ToastHook = std::function<void(const QString& text)>;
using FileChooser = std::function<QString(QWidget* parent)>;

// A modal box with an OK button; the text is plain text.
void ShowBox(BoxKind kind, QWidget* parent, const QString& title, const QString& text);
// A self-closing notice at the foot of the window of `over` (the dialog the
// owner is looking at), kept above it.
void ShowToast(const QString& text, QWidget* over);
// The thumbnail's open-file dialog; empty when the user cancels.
QString ChooseImage(QWidget* parent);
// The toast of a save that failed, with the reason.
void ShowSaveFailure(const RoomMgrReply& reply, QWidget* over);
// The toast of a load that failed: the page's fields are not the server's.
void ShowLoadFailure(const RoomMgrReply& reply, QWidget* over);

// Empty hooks: the real windows again.
void SetBoxHook(BoxHook hook);
void SetToastHook(ToastHook hook);
void SetFileChooser(FileChooser chooser);

} // namespace RoomMgrUi
