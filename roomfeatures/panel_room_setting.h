#pragma once
// panel_room_setting: the room management dialog's managers and blacklist
// page. Lists both from the web server side by side; "删除 " under a list
// removes its first selected entry at once and asks the server to remove it,
// and puts the row back with a toast when the server refuses (unless the list
// was reloaded meanwhile: the server's list then stands). Entries are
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
    // fills: the table's fill count when the removal started.
    void Restore(QTableWidget* table, int row, const QString& account, quint64 fills, const RoomMgrReply& reply);
    quint64& Fills(QTableWidget* table) { return table == managers ? managerFills : blacklistFills; }

    int roomid = 0;
    QTableWidget* managers = nullptr;
    QTableWidget* blacklist = nullptr;
    QPushButton* removeManager = nullptr;
    QPushButton* removeBlacklisted = nullptr;
    // Lists filled from the server so far, one count per table.
    quint64 managerFills = 0;
    quint64 blacklistFills = 0;
    QPointer<HttpClient> managerClient;
    QPointer<HttpClient> blacklistClient;
};
