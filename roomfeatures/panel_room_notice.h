#pragma once
// The room management dialog's two text pages: panel_room_notice edits the
// room's text notice, panel_room_greet the greeting shown to members who
// enter. Each loads its text when shown and saves it on "确定"; a failed save
// is told in a toast and the typed text stays. GUI thread only.

#include "ui/tpanelbase.h"

#include <QPointer>

class HttpClient;
class QLineEdit;

// What the two pages share: one edit, a load by uuid and room id, a save.
class panel_room_text : public TPanelBase {
    Q_OBJECT
public:
    struct Calls {
        const char* form;
        const char* edit;
        const char* loadKey;
        const char* saveKey;
        int saveType; // HttpClient request type of the save
    };
    panel_room_text(const Calls& calls, QWidget* parent);

    void SetRoomId(int id) { roomid = id; }
    QLineEdit* TextEdit() const;

signals:
    // The answer to a save: true when the server took the text.
    void SaveAnswered(bool success);

protected:
    void Load(int roomid);
    void Save(int roomid);

private:
    Calls calls;
    int roomid = 0;
    QPointer<HttpClient> loadClient;
};

class panel_room_notice : public panel_room_text {
    Q_OBJECT
public:
    explicit panel_room_notice(QWidget* parent = nullptr);
    void LoadNotice(int roomid) { Load(roomid); }
    void SaveNotice(int roomid) { Save(roomid); }
};

class panel_room_greet : public panel_room_text {
    Q_OBJECT
public:
    explicit panel_room_greet(QWidget* parent = nullptr);
    void LoadGreeting(int roomid) { Load(roomid); }
    void SaveGreeting(int roomid) { Save(roomid); }
};
