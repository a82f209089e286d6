#pragma once
// dialog_room_mgr: the owner's "室长管理" window of the own room. Page buttons
// on the left switch four pages (general data, notice, greeting, managers and
// blacklist); "确定" saves the page shown and closes once the save succeeded
// (a failed one leaves the dialog and what was typed), "取消" closes. The
// room's thumbnail above the buttons shows the saved picture, and
// "房间形象照" uploads a new one and saves it as the room's picture. Created
// without a parent by the room window, kept while the room is open and freed
// with it. GUI thread only.

#include "ui/tdialogbase.h"
#include "ui/uiimage.h"

#include <QPointer>
#include <QString>

#include <vector>

class HttpClient;
class QBoxLayout;
class QNetworkAccessManager;
class QNetworkReply;
class QStackedWidget;
class TFButton;
class panel_room_greet;
class panel_room_info;
class panel_room_notice;
class panel_room_setting;
struct RoomMgrReply;

class dialog_room_mgr : public TDialogBase {
    Q_OBJECT
public:
    explicit dialog_room_mgr(QWidget* parent = nullptr);

    void SetRoomId(int roomid);
    // Loads the page shown from the server (nothing for room id 0).
    void LoadPage(int roomid);
    void OnButtonClicked(QObject* sender, QString name) override;
    // Switches to the page of a page button and loads it.
    void SwitchPage(const QString& name);
    // The upload of a chosen picture file and the save of its address.
    void UploadThumb(const QString& file);

    int RoomId() const { return roomid; }
    QStackedWidget* Pages() const { return pages; }
    TFButton* PageButton(const QString& name) const;
    panel_room_info* InfoPage() const { return infoPage; }
    panel_room_notice* NoticePage() const { return noticePage; }
    panel_room_greet* GreetPage() const { return greetPage; }
    panel_room_setting* SettingPage() const { return settingPage; }

public slots:
    void UpdateRoomThumb(QString url);

private:
    struct PageEntry {
        QString name;
        TFButton* button;
        QWidget* page;
    };

    void BuildPages();
    void Commit();
    void OnSaveAnswered(bool success);
    void OnUploaded(const RoomMgrReply& reply);
    void ShowThumb(const QPixmap& picture);
    // A failed upload or a refused save of its address.
    void ThumbUploadFailed(const RoomMgrReply& reply);

    QBoxLayout* buttonLayout = nullptr;
    QStackedWidget* pages = nullptr;
    panel_room_info* infoPage = nullptr;
    panel_room_notice* noticePage = nullptr;
    panel_room_greet* greetPage = nullptr;
    panel_room_setting* settingPage = nullptr;
    std::vector<PageEntry> entries;
    QPointer<HttpClient> uploadClient;
    QPointer<HttpClient> saveClient;
    ShownPicture heldThumb; // what "panel_image" showed before an upload went
    QNetworkAccessManager* thumbs = nullptr;
    QPointer<QNetworkReply> thumbReply; // the newest download wins
    int roomid = 0;
};
