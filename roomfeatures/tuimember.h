#pragma once
// TUIMember: the room's member list panel. For now a plain list of the
// members with their real user ids, so that selecting a member answers truly;
// rows, roles, microphones and the member menu come with the member list.
// GUI thread only.

#include "core/memberinfo.h"

#include <QWidget>

#include <vector>

class QListWidget;

class TUIMember : public QWidget {
    Q_OBJECT
public:
    explicit TUIMember(QWidget* room);

    // Replaces the whole list.
    void LoadMembers(MemberInfoList members);
    // A member entered; `row` is its position among all members (clamped).
    int AddMember(int row, tagMemberInfo member);
    bool RemoveMember(int userid);
    void ClearAll();
    // Selects the member's row; false when the member is not listed.
    bool SelectUser(int userid);
    int GetUserIds(std::vector<int>& out) const;
    int Count() const;
    void UpdateSkin();
    // Microphone changes: the member's row is shown again from the app
    // context's record; the microphone list is who holds a microphone.
    void RefreshItem(int userid);
    void AddMicUser(int userid);
    void RemoveMicUser(int userid);
    bool IsMicUser(int userid) const;

signals:
    // Shows (true) or hides the member card at a global position.
    void movepanel(bool show, tagMemberInfo info, int x, int y);

private:
    int RowOf(int userid) const;
    QListWidget* list = nullptr;
    QList<int> micUsers;
};
