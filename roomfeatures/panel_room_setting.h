#pragma once
// panel_room_setting: the room management dialog's managers and blacklist
// page. Lists both from the web server side by side; "删除 " under a list
// removes its first selected entry at once and asks the server to remove it,
// and puts the row back with a toast when the server refuses. Entries are
// added from the member list's menu. GUI thread only.

#include "ui/tpanelbase.h"

#include <QPointer>

class HttpClient;
class QPushButton;
class QTableWidget;
struct RoomMgrReply;

class panel_room_setting : public TPanelBase {
    Q_OBJECT
public:
    explicit panel_room_setting(QWidget* parent = nullptr);

    void SetRoomId(int id) { roomid = id; }
    void LoadManagers(int roomid);
    void LoadBlacklist(int roomid);
    // The row is where a refused removal is put back.
    void CancelManager(int row, QString account);
    void DeleteBlacklist(int row, QString account);

    QTableWidget* ManagerTable() const { return managers; }
    QTableWidget* BlacklistTable() const { return blacklist; }
    QPushButton* ManagerRemoveButton() const { return removeManager; }
    QPushButton* BlacklistRemoveButton() const { return removeBlacklisted; }

private:
    QTableWidget* MakeTable(const QString& header);
    void Fill(QTableWidget* table, const RoomMgrReply& reply, bool accountObjects);
    void RemoveSelected(QTableWidget* table);
    void Restore(QTableWidget* table, int row, const QString& account, const RoomMgrReply& reply);

    int roomid = 0;
    QTableWidget* managers = nullptr;
    QTableWidget* blacklist = nullptr;
    QPushButton* removeManager = nullptr;
    QPushButton* removeBlacklisted = nullptr;
    QPointer<HttpClient> managerClient;
    QPointer<HttpClient> blacklistClient;
};
