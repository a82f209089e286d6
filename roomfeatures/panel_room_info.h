#pragma once
// panel_room_info: the room management dialog's general page. Loads and saves
// the room's name, password, owner and eight vice owners and its preferences
// (gift scrolling, forbidden chats, closed room), and hands the room's
// thumbnail address to the dialog. GUI thread only.

#include "ui/tpanelbase.h"

#include <QJsonValue>
#include <QPointer>

class HttpClient;
class QCheckBox;
class QLineEdit;
struct RoomMgrReply;

class panel_room_info : public TPanelBase {
    Q_OBJECT
public:
    explicit panel_room_info(QWidget* parent = nullptr);

    void SetRoomId(int id) { roomid = id; }
    void LoadDetail(int roomid);
    void LoadPreferences(int roomid);
    // False when the password edits differ: the owner is told and nothing is
    // sent. Else SaveAnswered follows once both the data and the preferences
    // are answered.
    bool SaveInfo(int roomid);
    void SavePreferences(int roomid);

    // 0 to 3 for the first checked gift scroll box, 0 when none is.
    int GiftScrollMode() const;

signals:
    void NotifyUpdateRoomThumb(QString url);
    // The answer to "确定": true when every part of the save succeeded.
    void SaveAnswered(bool success);

private:
    void OnDetail(const RoomMgrReply& reply);
    void OnPreferences(const RoomMgrReply& reply);
    void OnSaved(const RoomMgrReply& reply);
    void SaveDone(bool success);
    QLineEdit* Edit(const QString& name) const;
    QString EditText(const QString& name) const;
    static void SetChecked(QCheckBox* box, const QJsonValue& value);

    int roomid = 0;
    QCheckBox* giftBoxes[4] = {};
    QCheckBox* forbidPublic = nullptr;
    QCheckBox* forbidPrivate = nullptr;
    QCheckBox* forbidNotice = nullptr;
    QCheckBox* closeRoom = nullptr;
    QPointer<HttpClient> detailClient;
    QPointer<HttpClient> preferencesClient;
    int savesPending = 0; // of the "确定" in progress
    bool savesOk = true;
};
