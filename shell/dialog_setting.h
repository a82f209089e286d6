#pragma once
// dialog_setting: the user's settings window, opened from a room's tool bar.
// Page buttons on the left switch six pages (profile, password, audio, video,
// room display, auto reply); "btn_commit" commits only the page shown and
// closes. Profile, password and avatar talk to the web server's member calls;
// a saved nickname also goes to the chat server through the room that opened
// the dialog. Created once per room window, hidden on close, freed with the
// room. GUI thread only.

#include "ui/tdialogbase.h"
#include "ui/uiimage.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class HttpClient;
class QBoxLayout;
class QHideEvent;
class QJsonObject;
class QStackedWidget;
class TFButton;
class TPanelBase;
class TUIRoom;
class panel_selfInfo;
class panel_update_autio;
class panel_update_pwd;
class panel_update_room;
class panel_update_video;

class dialog_setting : public TDialogBase {
    Q_OBJECT
public:
    explicit dialog_setting(TUIRoom* room);

    // Remembers the room a changed nickname is sent through, shows the dialog.
    void ShowForRoom(TUIRoom* room);
    // The window a saved nickname is sent through (null: none).
    void SetRoomWindow(QWidget* window) { room = window; }
    void OnButtonClicked(QObject* sender, QString name) override;

    // Page switch by button name; commit of the page shown (then closes).
    void SwitchPage(const QString& name);
    void Commit();
    // The profile request (last step of the construction).
    void LoadProfile();
    // The avatar upload of a picture file (after the file dialog).
    void UploadAvatar(const QString& file);

    QStackedWidget* Pages() const { return pages; }
    TFButton* PageButton(const QString& name) const;
    panel_selfInfo* ProfilePage() const { return profilePage; }
    panel_update_pwd* PasswordPage() const { return passwordPage; }
    panel_update_room* RoomPage() const { return roomPage; }
    panel_update_video* VideoPage() const { return videoPage; }
    panel_update_autio* AudioPage() const { return audioPage; }
    QWidget* Room() const { return room; }

    // How a saved nickname reaches the room's chat server (set at start-up).
    using NicknameSender = std::function<void(QWidget* room, const QString& nickname)>;
    static void SetNicknameSender(NicknameSender sender);
    // The file dialog of "btn_avatar"; tests answer it instead of a user.
    using FileChooser = std::function<QString(QWidget* parent)>;
    static void SetFileChooser(FileChooser chooser);
    // Told the new password after the server accepted a change (the login
    // dialog keeps it for re-logins and the remembered account).
    using PasswordListener = std::function<void(const QString& password)>;
    static void SetPasswordListener(PasswordListener listener);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    struct PageEntry {
        QString name;
        TFButton* button;
        QWidget* page;
    };

    void BuildPages();
    void ChooseAvatar();
    void SaveProfile();
    void ChangePassword();
    void LoadData(bool ok, const QByteArray& body);
    void OnPasswordReply(bool ok, const QByteArray& body, const QString& password);
    void SetAvatar(const QString& address);
    void FetchAvatar(QString address);
    void ShowAvatar(const QPixmap& picture);
    // A failed upload or a refused setting of its address.
    void AvatarUploadFailed(bool ok, const QJsonObject& top);
    void SendNickname(const QString& nickname);
    // A refused or failed call told in a box: the text of `key`, then the
    // server's "msg" or that the network failed.
    void TellFailure(bool ok, const QJsonObject& top, const QString& key);

    QBoxLayout* buttonLayout = nullptr;
    QStackedWidget* pages = nullptr;
    panel_selfInfo* profilePage = nullptr;
    panel_update_pwd* passwordPage = nullptr;
    panel_update_room* roomPage = nullptr;
    panel_update_video* videoPage = nullptr;
    panel_update_autio* audioPage = nullptr;
    TPanelBase* responsePage = nullptr;
    std::vector<PageEntry> entries;
    QPointer<HttpClient> profileRequest;
    QPointer<HttpClient> saveRequest;
    QPointer<HttpClient> passwordRequest;
    QPointer<HttpClient> uploadRequest;
    QPointer<HttpClient> avatarRequest;
    ShownPicture heldAvatar; // what "panel_image" showed before an upload went
    QPointer<QWidget> room;
};

// Installs the room's settings opener and the nickname sender (start-up).
void InstallSettingsHooks();
