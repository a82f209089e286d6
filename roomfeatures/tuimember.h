#pragma once
// TUIMember: the room's member list in the right-hand column: three tabs (all
// members, managers, microphones) with counts, a search line, the list of
// rows, the member card on hover and the member menu on a right click.
//
// One row per member (a painter, no widget), shared by the tab models and the
// shown list, kept while the member is listed and freed when it leaves or the
// list is cleared. Entering, leaving and microphone changes update the models in
// place, so selection and scroll position stay; a whole list (or a re-sort)
// replaces the models in one reset each. The panel reaches the room only
// through RoomActions. GUI thread only.

#include "core/memberinfo.h"
#include "ui/uiwidget.h"

#include <QHash>
#include <QPoint>
#include <QRect>
#include <QVector>

#include <vector>

class MemberModel;
class MemberPictures;
class QLineEditEx;
class QMenu;
class QTableView;
class QTimer;
class RoomActions;
class TabButton;
class TMemberItem;
class UIButton;

class TUIMember : public UIWidget {
    Q_OBJECT
public:
    explicit TUIMember(QWidget* parent, RoomActions* room = nullptr);
    ~TUIMember() override;

    // Replaces the whole list (rows of members still listed are kept).
    void LoadMembers(MemberInfoList members);
    // A member entered; `row` is its position among all members (clamped).
    // Returns the member's row among all members.
    int AddMember(int row, tagMemberInfo member);
    bool RemoveMember(int userid);
    // The member's row in the microphone list, -1 when not listed.
    int AddMicUser(int userid);
    bool RemoveMicUser(int userid);
    // Level, title or nickname changed: the row reads them again.
    void UpdateMember(int userid);
    // Microphone changed: the row reads record and microphone again; 0, or
    // -1 when the member is not listed.
    int RefreshItem(int userid);
    // A microphone event: the row and the microphone list follow the app
    // context's microphone state of the member.
    void UpdateMicState(int userid);
    // Siege titles changed: sorted by weight, the king first, the queen second.
    void Resort(int king, int queen);
    void ClearAll();
    // Selects the member's row in the shown list (0: the own user).
    bool SelectUser(int userid);
    int GetUserIds(std::vector<int>& out) const;
    int Count() const;
    void UpdateSkin();

    // The member menu (tuimember_menu.cpp).
    void ShowMemberMenu(const QPoint& pos);
    // The menu of one member, one action per item of "member_menu".
    QMenu* BuildMemberMenu(int userid, QWidget* parent);
    void OnMemberMenu(int userid, QString key);
    // For the menu's member: 1 public, 11 private microphone, 0 off.
    void PutOnMic(int type);

    // Where the card goes for a row whose bottom-left corner is `corner`
    // (global): left of the panel, kept inside the available screen area.
    static QPoint CardPosition(const QPoint& corner, int panelWidth, const QRect& available);

    QString CurrentTab() const { return currentTab; }
    QTableView* Table() const { return table; }
    MemberModel* AllMembers() const { return all; }
    MemberModel* Managers() const { return managers; }
    MemberModel* MicList() const { return micList; }
    MemberModel* ShownList() const { return shown; }
    TabButton* Tab(int i) const { return tabs.value(i); }
    QLineEditEx* SearchLine() const { return searchLine; }
    MemberPictures* Pictures() const { return pictures; }
    // Rows alive now.
    int LiveRows() const { return rows.size(); }

signals:
    // Shows (true) or hides the member card at a global position.
    void movepanel(bool show, tagMemberInfo info, int x, int y);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildHeader();
    void BuildTable();
    // LoadMembers and Resort: the models in one reset each; rows of members
    // still listed are kept (read again when `reloadRows`).
    void Fill(MemberInfoList members, bool reloadRows);
    TMemberItem* RowFor(int userid, bool reload);
    void FreeRow(int userid);
    MemberModel* SourceOfTab() const;
    void SelectTab(const QString& name);
    void OnTabClicked(QObject* button, QString name);
    void UpdateCounts();
    void RefreshShown();
    // Puts a member into `model` at the place its all-members order gives.
    void InsertInOrder(MemberModel* model, int userid);
    // In place: the member joins or leaves the shown list as tab and filter say.
    void SyncShown(int userid);
    bool Matches(int userid, const QString& filter) const;
    QString Filter() const;
    void Search();
    void OnHeaderButton(QObject* sender, QString name);
    void OnRowClicked(const QModelIndex& index);
    void OnRowEntered(const QModelIndex& index);
    // The member's row in the shown list is drawn again.
    void RepaintRow(int userid);
    void ClearSearch();
    static bool IsManager(const tagMemberInfo& member) { return member.admin >= 0 && member.admin <= 2; }

    RoomActions* room;
    MemberPictures* pictures;
    MemberModel* all;
    MemberModel* managers;
    MemberModel* micList;
    MemberModel* shown;
    QTableView* table = nullptr;
    QLineEditEx* searchLine = nullptr;
    UIWidget* header = nullptr;
    QVector<TabButton*> tabs;
    QString currentTab = QStringLiteral("tab_users");
    QHash<int, TMemberItem*> rows;
    QTimer* repaintTimer = nullptr;
    bool loadedOnce = false;
    int menuUser = -1;
};
