#pragma once
// dialog_login: the first window. Takes the account and password, opens the
// login connection, sends the login when it is up, and after a successful
// login records the history, asks for the gift, level and car resources and
// loads the user's settings. Created once, never destroyed: once hidden it
// stays the receiver of the login connection. GUI thread only.

#include "core/msgdata.h"
#include "shell/loginhistory.h"
#include "ui/tdialogbase.h"

#include <QPointer>

class HttpClient;
class QLabel;
class QTimer;
class UIComboBox;

class dialog_login : public TDialogBase {
    Q_OBJECT
public:
    explicit dialog_login(QWidget* parent = nullptr);

    // Runs the dialog modally; true only when a login succeeded.
    bool ExecLogin();

    int OnMainEvent(int code, int slot) override;
    void OnButtonClicked(QObject* sender, QString name) override;
    void UpdateSkin() override;

    const LoginHistory& History() const { return history; }
    bool LoginResult() const { return loginResult; }
    // The server accepted a new password: re-logins after a reconnect and
    // the remembered account use it from now on.
    void OnPasswordChanged(const QString& newPassword);

public slots:
    void OnCommit();
    void OnCancel();
    void OnTimer();
    void OnLoginHistoryDeleted(QObject* sender, QStringList strs);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnLoginFail(int slot);
    void OnLoginSuccess();
    void OnNetState(int slot);
    void OnVersion(int slot);
    void OnAccountChosen(QObject* sender, QStringList strs);
    void ShowStatus(const QString& text);
    void StopDots();

    void ApplyPendingUpdate();
    void LoadHistory();
    void AddHistory();
    void SaveHistory();
    void LoadLevelConfig();
    void LoadCarConfig();
    bool TakeLoginRecord(int slot, MsgData& out);

    bool loginResult = false;
    LoginHistory history;
    QString account;
    QString password;
    bool updatePending = false;
    UIComboBox* accountBox = nullptr;
    QLabel* statusLabel = nullptr;
    QTimer* dotsTimer = nullptr;
    QPointer<HttpClient> giftRequest;
    QPointer<HttpClient> levelRequest;
    QPointer<HttpClient> carRequest;
    bool connectedOnce = false;
};
