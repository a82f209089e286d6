/*
 * Runs the login window from the account form to a logged-in session. Pressing the commit button
 * resolves the server address and starts the login handler; its answers come back through
 * OnMainEvent as a code and a slot, with which the handlers fetch their record. A connected state
 * sends the account and password, and success stores them in the history, requests the resource
 * tables and closes the window. A differing version takes another path: it blocks the success
 * handling and starts the updater. ExecLogin returns loginResult, which the handlers set along the
 * way.
 */
#include "shell/dialog_login.h"

#include "connection/workhandler.h"
#include "core/helpers.h"
#include "core/httpclient.h"
#include "core/httpmanager.h"
#include "core/inifile.h"
#include "core/logger.h"
#include "core/tdatawork.h"
#include "platform/credentialstore.h"
#include "ui/toastwidget.h"
#include "ui/uicombobox.h"
#include "ui/uicomboboxlist.h"
#include "ui/uiimage.h"
#include "ui/uistyles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace {
QString installPath(const QString& rel)
{
    return TDataWork::GetSystemPath() + "/" + rel;
}

QLineEdit* passwordEdit(uimanage& ui)
{
    return qobject_cast<QLineEdit*>(ui.FindWidget("edit_password"));
}

// The updater takes only web addresses; anything else could make it open a
// local file or run a command.
bool isWebAddress(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && (u.scheme() == "http" || u.scheme() == "https") && !u.host().isEmpty();
}
} // namespace

// Prepares everything before the window is shown: widgets and signals first, then a waiting
// updater, the local caches, the theme and the login history, which prefills the fields. Widgets
// the form lacks are skipped.
dialog_login::dialog_login(QWidget* parent)
    : TDialogBase("dialog_login", parent), history(CredentialStore::Instance())
{
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->SetServerIndex(dfg->GetConfigValue("test").toInt());

    std::vector<QPushButton*> buttons;
    ui.GetButtons(buttons);
    for (QPushButton* button : buttons) {
        const QString name = button->objectName();
        if (name == "btn_qq" || name == "btn_wx")
            button->setStyleSheet(LOGIN_CIRCLE_BUTTON_STYLE.arg(TDataWork::GetSystemPath(),
                                                               name == "btn_qq" ? "qq.png" : "wx.png"));
    }

    if (auto* avatar = qobject_cast<UIImage*>(ui.FindWidget("btn_avater"))) {
        const QString own = installPath("skin/avatars/2.png");
        avatar->SetImage(QFileInfo::exists(own) ? own : installPath("skin/image/logo.ico"));
    }

    statusLabel = qobject_cast<QLabel*>(ui.FindWidget("label_error"));
    // The property "a" holds the dot counter that OnTimer advances.
    if (statusLabel)
        statusLabel->setProperty("a", "0");

    dotsTimer = new QTimer(this);
    connect(dotsTimer, &QTimer::timeout, this, &dialog_login::OnTimer);
    dotsTimer->stop();

    accountBox = qobject_cast<UIComboBox*>(ui.FindWidget("edit_account"));
    if (accountBox) {
        connect(accountBox, &UIComboBox::SelectItem, this, &dialog_login::OnAccountChosen);
        connect(accountBox, &UIComboBox::ItemDeleted, this, &dialog_login::OnLoginHistoryDeleted);
    }
    if (QLineEdit* edit = passwordEdit(ui))
        edit->setEchoMode(QLineEdit::Password);

    // Done before any login can start, so a version answer later launches the replaced updater.
    ApplyPendingUpdate();

    dfg->LoadEmoticons();
    dfg->LoadLevelCache();
    dfg->LoadCarCache();
    LoadTheme();

    LoadHistory();
    dfg->StartGiftCacheLoad();
}

// The value of exec() is not used: close() ends the dialog as rejected after a success as well as
// after a cancel, so loginResult carries the outcome.
bool dialog_login::ExecLogin()
{
    exec();
    return loginResult;
}

void dialog_login::OnButtonClicked(QObject* sender, QString name)
{
    if (name == "btn_commit") {
        // A running timer is left alone, since starting it again would restart its interval at
        // each press.
        if (!dotsTimer->isActive())
            dotsTimer->start(300);
        OnCommit();
    } else if (name == "btn_close") {
        OnCancel();
    } else {
        TDialogBase::OnButtonClicked(sender, name);
    }
}

void dialog_login::UpdateSkin()
{
    LoadTheme(); // takes the current theme's picture and colour, no repaint
}

void dialog_login::OnCancel()
{
    loginResult = false;
    close();
}

void dialog_login::OnTimer()
{
    if (!statusLabel)
        return;
    // Shows one to six dots in turn: a stored 0 gives n = 1 and one dot, a stored 5 gives six dots
    // and puts the counter back to 0.
    int n = statusLabel->property("a").toInt() + 1;
    statusLabel->setProperty("a", QString::number(n >= 6 ? 0 : n));
    statusLabel->setText(GetText("login_ing") + QString(n, QChar('.')));
}

void dialog_login::ShowStatus(const QString& text)
{
    if (!statusLabel)
        return;
    statusLabel->setText(text);
    statusLabel->show();
}

void dialog_login::StopDots()
{
    dotsTimer->stop();
}

// Only opens the connection; account and password are sent by OnNetState once the server answers.
// Every exit before Start has shown a server error.
void dialog_login::OnCommit()
{
    // A new attempt must not be blocked by an update notice from an earlier one, because
    // OnLoginSuccess returns early while this is set.
    updatePending = false;
    TDataWork* dfg = TDataWork::GetInstance();
    WorkHandler* work = dfg->GetLoginHandler();
    // The handler is created once and kept in TDataWork, so further attempts reuse it.
    if (!work) {
        work = new WorkHandler(this, 0);
        dfg->SetLoginHandler(work);
    }
    SetHeldConnection(work->Serial());

    // Picks the configured server: "test" set to 1 reads "server_addr1", while a missing or
    // non-numeric value reads "server_addr0".
    const int index = dfg->GetConfigValue("test").toInt();
    const QString address = dfg->GetConfigValue(QString("server_addr%1").arg(index));
    const QStringList parts = address.split(':');
    // The address must have the form host:port; without a colon the split gives a single part.
    if (address.isEmpty() || parts.size() < 2) {
        ToastWidget::ShowToast(GetText("servererror"), 2500);
        return;
    }
    QString host = parts[0];
    if (QHostAddress(host).protocol() != QAbstractSocket::IPv4Protocol) {
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.error() != QHostInfo::NoError) {
            qDebug() << "QHostInfo failed:" << info.errorString();
            ToastWidget::ShowToast(GetText("servererror"), 2500);
            return;
        }
        // The socket takes IPv4 literals only.
        QString v4;
        // A name may also resolve to IPv6 addresses; the first IPv4 one is taken.
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                v4 = a.toString();
                break;
            }
        }
        if (v4.isEmpty()) {
            ToastWidget::ShowToast(GetText("servererror"), 2500);
            return;
        }
        host = v4;
    }
    const int port = parts[1].toInt();

    const QString typed = accountBox ? accountBox->text() : QString();
    CLogger* log = CLogger::GetInstance();
    // The log name carries the typed account: "10086" gives client_10086, and text that is no int
    // gives client_0. Set up before Start, so the connection's messages find the log ready.
    log->Init((TDataWork::GetSystemPath() + "/log").toLocal8Bit().toStdString().c_str(),
              QString("client_%1").arg(typed.toInt()).toLocal8Bit().constData(), 2);
    log->SetLevel(CLogger::LevelFromEnvironment(LogLevel::Error));
    work->Start(host.toStdString(), port, 0);
    log->LogStr("start click login button,login system");
}

// The slot tells the handlers which record belongs to the event. Success reads no record, and
// codes not listed are ignored.
int dialog_login::OnMainEvent(int code, int slot)
{
    switch (code) {
    case 2: OnLoginFail(slot); break;
    case 3: OnLoginSuccess(); break;
    case 5: OnNetState(slot); break;
    case 21: OnVersion(slot); break;
    default: break;
    }
    return 0;
}

// When this returns false, either no handler exists or it gave no record for this slot and event;
// callers then leave without reading out.
bool dialog_login::TakeLoginRecord(int slot, MsgData& out)
{
    WorkHandler* work = TDataWork::GetInstance()->GetLoginHandler();
    return work && work->TakeResponse(slot, out, CurrentEventSeq());
}

void dialog_login::OnNetState(int slot)
{
    MsgData rec;
    if (!TakeLoginRecord(slot, rec))
        return;
    const int state = rec.GetInt("state");
    CLogger::GetInstance()->LogInfo("net work state:%d msg:%s", state, rec.GetString("msg").c_str());
    if (state != 0) {
        StopDots();
        // The error text appears only if no connection has succeeded yet in this dialog; a later
        // loss is logged and stops the dots.
        if (!connectedOnce && isVisible())
            ShowStatus(GetText("server_error").arg(state));
        return;
    }
    connectedOnce = true;
    if (!accountBox)
        return;
    // Read now, not at the button press, so the members hold exactly what is sent. AddHistory and
    // OnLoginSuccess rely on them afterwards.
    account = accountBox->text();
    QLineEdit* edit = passwordEdit(ui);
    password = edit ? edit->text() : QString();
    int itype = 0;
    // One letter anywhere makes the type 1: "user7" gives 1, "10086" gives 0. Letters of any
    // script count.
    for (const QChar c : account) {
        if (c.isLetter()) {
            itype = 1;
            break;
        }
    }
    if (WorkHandler* work = TDataWork::GetInstance()->GetLoginHandler())
        work->Login(account.toStdString(), password.toStdString(), itype);
    ShowStatus(GetText("login_netok"));
    // The timer writes to the same label, so it has to stop or its next tick would replace the
    // message.
    StopDots();
}

void dialog_login::OnLoginFail(int slot)
{
    // Stopped before the record is fetched, so the dots end even if there is none.
    StopDots();
    MsgData rec;
    if (!TakeLoginRecord(slot, rec))
        return;
    // The text key is built from the code: 3 looks up "result_code_3".
    ShowStatus(GetText(QString("result_code_%1").arg(rec.GetInt("code"))));
}

void dialog_login::OnLoginSuccess()
{
    // The update notice runs its own event loop, so a success can arrive while it is open; it must
    // not complete the login then.
    if (updatePending)
        return;
    TDataWork* dfg = TDataWork::GetInstance();
    dfg->SetSelfPassword(password.toStdString());
    StopDots();
    CLogger* log = CLogger::GetInstance();
    log->LogStr("logon respnse success 1.");
    AddHistory();
    loginResult = true;
    log->Log(LogLevel::Info, "user:%d login success", dfg->GetUserId());

    // A request left from an earlier success is dropped first; deleting a null pointer does
    // nothing.
    delete giftRequest;
    giftRequest = new HttpClient(HttpClient::KindGiftList);
    connect(giftRequest, &HttpClient::finish, this, [this](int, bool) {
        // Freed later because the request is still emitting this signal. The answer may come after
        // close(), and as the dialog is the connection's context, it is handled only while the
        // dialog object exists.
        giftRequest->deleteLater();
        CLogger::GetInstance()->Log(LogLevel::Info, "load gift list success.");
    });
    LoadLevelConfig();
    LoadCarConfig();
    dfg->LoadUserConfig();
    close();
}

// Replaces the level table only on an answer like {"error":0,"data":{...}}. A missing error field
// reads as -1 and counts as a failure, which leaves the present table in place.
void dialog_login::LoadLevelConfig()
{
    delete levelRequest;
    levelRequest = new HttpClient(HttpClient::TypeGet, GetConfig("open_resource_level_wnd_0"), {}, {}, {});
    levelRequest->SetAnswerLimit(AnswerLimit::kResourceTable);
    levelRequest->SetJsonAnswer();
    connect(levelRequest, &HttpClient::finishJson, this, [this](bool ok, QJsonDocument doc) {
        if (ok && doc.isObject() && doc.object().value("error").toInt(-1) == 0)
            TDataWork::GetInstance()->SetLevelConfig(doc.object().value("data").toObject());
        levelRequest->deleteLater();
    });
}

// Works like LoadLevelConfig, for the car table.
void dialog_login::LoadCarConfig()
{
    delete carRequest;
    carRequest = new HttpClient(HttpClient::TypeGet, GetConfig("open_resource_car_config"), {}, {}, {});
    carRequest->SetAnswerLimit(AnswerLimit::kResourceTable);
    carRequest->SetJsonAnswer();
    connect(carRequest, &HttpClient::finishJson, this, [this](bool ok, QJsonDocument doc) {
        if (ok && doc.isObject() && doc.object().value("error").toInt(-1) == 0)
            TDataWork::GetInstance()->SetCarConfig(doc.object().value("data").toObject());
        carRequest->deleteLater();
    });
}

void dialog_login::OnVersion(int slot)
{
    MsgData rec;
    if (!TakeLoginRecord(slot, rec))
        return;
    const QString version = QString::fromStdString(rec.GetString("version"));
    const QString url = QString::fromStdString(rec.GetString("loadurl"));
    TDataWork* dfg = TDataWork::GetInstance();
    // Any difference counts, whether newer or older; an equal version lets the login go on.
    if (dfg->GetConfigValue("version") == version)
        return;
    // Set before the message box, whose event loop can deliver a login success.
    updatePending = true;
    QMessageBox::information(this, GetText("tip"), GetText("version_update"), QMessageBox::Ok);
    // Other processes with this program's file name are dealt with before the updater starts.
    KillOtherInstances(QFileInfo(QCoreApplication::applicationFilePath()).fileName());

    const std::string ini = (TDataWork::GetSystemPath() + "/config.ini").toLocal8Bit().toStdString();
    // The updater's address goes into the ini only if it passes the check; a refused one is logged
    // and the ini stays untouched.
    if (isWebAddress(url)) {
        IniFile file;
        file.Load(ini);
        file.SetString("default", "update", url.toStdString());
        file.Save(ini);
    } else {
        CLogger::GetInstance()->Log(LogLevel::Error, "update address refused: not an http or https address");
    }
    close();
    const QString updater = installPath("update.exe");
    // Detached, so the updater keeps running when this program ends.
    if (QFileInfo::exists(updater))
        QProcess::startDetached(updater, {}, TDataWork::GetSystemPath());
}

void dialog_login::ApplyPendingUpdate()
{
    const QString fresh = installPath("new_update.exe");
    const QString updater = installPath("update.exe");
    // Both files must exist. The old updater is removed first because QFile::rename does not
    // overwrite an existing file.
    if (QFileInfo::exists(fresh) && QFileInfo::exists(updater)) {
        QFile::remove(updater);
        QFile::rename(fresh, updater);
    }
}

void dialog_login::LoadHistory()
{
    history.Load(installPath("history.mbb"));
    if (!accountBox)
        return;
    const auto& records = history.Records();
    // The account goes in the first column, which is where the choose and delete handlers look for
    // it.
    for (const LoginHistoryRecord& rec : records)
        accountBox->List()->AddRow({QString::fromUtf8(rec.account), QString::fromUtf8(rec.nickname)});
    // The first record prefills the account and password fields.
    if (!records.isEmpty()) {
        accountBox->setText(QString::fromUtf8(records.first().account));
        if (QLineEdit* edit = passwordEdit(ui))
            edit->setText(records.first().password);
    }
}

// Stores the account and password captured when the login was sent, with the nickname and header
// from the user's own record.
void dialog_login::AddHistory()
{
    const tagMemberInfo self = TDataWork::GetInstance()->GetSelf();
    history.Add(account, QString::fromStdString(self.nickname), QString::fromStdString(self.header), password);
    SaveHistory();
}

void dialog_login::OnPasswordChanged(const QString& newPassword)
{
    password = newPassword;
    if (QLineEdit* edit = passwordEdit(ui))
        edit->setText(newPassword);
    // Before a successful login there is no confirmed account to store the password under, so only
    // the field changes.
    if (loginResult)
        AddHistory();
}

void dialog_login::SaveHistory()
{
    history.Save(installPath("history.mbb"));
}

void dialog_login::OnAccountChosen(QObject*, QStringList strs)
{
    if (strs.isEmpty())
        return;
    // Fills in the password saved for the chosen account; without a match the field keeps its
    // text.
    for (const LoginHistoryRecord& rec : history.Records()) {
        if (QString::fromUtf8(rec.account) == strs[0]) {
            if (QLineEdit* edit = passwordEdit(ui))
                edit->setText(rec.password);
            return;
        }
    }
}

void dialog_login::OnLoginHistoryDeleted(QObject*, QStringList strs)
{
    // Nothing is cleared or written to disk unless a record was really removed.
    if (strs.isEmpty() || !history.Remove(strs[0]))
        return;
    if (QLineEdit* edit = passwordEdit(ui))
        edit->clear();
    SaveHistory();
}

void dialog_login::paintEvent(QPaintEvent* event)
{
    TDialogBase::paintEvent(event);
    QPainter painter(this);
    // Leaves one pixel free at the left, right and bottom: a 300x400 window fills columns 1 to 298
    // and rows 92 to 398. The white is slightly transparent at the top and opaque after a tenth of
    // the height.
    const QRect area(1, 92, width() - 2, height() - 92 - 1);
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, QColor(255, 255, 255, 200));
    gradient.setColorAt(0.1, QColor(255, 255, 255));
    gradient.setColorAt(1, QColor(255, 255, 255));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(area, gradient);
}
