// The member list's operations for the room: whole lists, members entering
// and leaving, microphones, level and title changes, the siege re-sort.

#include "roomfeatures/tuimember.h"

#include "core/tdatawork.h"
#include "roomfeatures/membermodel.h"
#include "roomfeatures/tabbutton.h"
#include "roomfeatures/tmemberitem.h"

#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>

TMemberItem* TUIMember::RowFor(int userid, bool reload)
{
    if (TMemberItem* row = rows.value(userid)) {
        if (reload)
            row->Reload();
        return row;
    }
    auto* row = new TMemberItem(userid, pictures);
    rows.insert(userid, row);
    return row;
}

void TUIMember::FreeRow(int userid)
{
    delete rows.take(userid);
}

void TUIMember::LoadMembers(MemberInfoList members)
{
    Fill(std::move(members), true);
}

void TUIMember::Fill(MemberInfoList members, bool reloadRows)
{
    TDataWork* dfg = TDataWork::GetInstance();
    std::vector<std::pair<int, TMemberItem*>> allEntries, managerEntries, micEntries;
    allEntries.reserve(members.size());
    QHash<int, TMemberItem*> kept;
    kept.reserve(int(members.size()));
    for (const tagMemberInfo& member : members) {
        if (kept.contains(member.userid))
            continue; // a member listed twice keeps its first place
        TMemberItem* row = RowFor(member.userid, reloadRows);
        if (!reloadRows && row->IsLoaded() && row->Record().siege != member.siege)
            row->RefreshLevel(); // a title came or went (a row not used yet reads it when it is)
        kept.insert(member.userid, row);
        allEntries.emplace_back(member.userid, row);
        // The app context's record is the newer one when it knows the member;
        // read in place, rows read their copies only when used.
        tagMemberInfo now(member.userid);
        now.admin = member.admin;
        now.mic = member.mic;
        dfg->ModifyMember(member.userid, [&now](tagMemberInfo& known) {
            now.admin = known.admin;
            now.mic = known.mic;
        });
        if (IsManager(now))
            managerEntries.emplace_back(member.userid, row);
        if (now.mic > 0)
            micEntries.emplace_back(member.userid, row);
    }
    // The shown list lets go of every row before rows of members no longer
    // listed are freed.
    shown->Clear();
    all->Reset(std::move(allEntries));
    managers->Reset(std::move(managerEntries));
    micList->Reset(std::move(micEntries));
    for (auto it = rows.begin(); it != rows.end();) {
        if (kept.contains(it.key())) {
            ++it;
        } else {
            delete it.value();
            it = rows.erase(it);
        }
    }
    UpdateCounts();
    if (!loadedOnce) {
        loadedOnce = true;
        SelectTab(QStringLiteral("tab_users"));
    }
    RefreshShown();
}

int TUIMember::AddMember(int row, tagMemberInfo member)
{
    if (all->Contains(member.userid))
        return all->IndexOf(member.userid);
    TMemberItem* item = RowFor(member.userid, false);
    // The app context's record is the newer one when it knows the member.
    const tagMemberInfo& now = item->IsKnown() ? item->Record() : member;
    const int at = all->InsertAt(row, member.userid, item);
    if (IsManager(now))
        InsertInOrder(managers, member.userid);
    if (now.mic > 0)
        InsertInOrder(micList, member.userid);
    SyncShown(member.userid);
    UpdateCounts();
    return at;
}

bool TUIMember::RemoveMember(int userid)
{
    shown->RemoveUser(userid);
    micList->RemoveUser(userid);
    managers->RemoveUser(userid);
    all->RemoveUser(userid);
    FreeRow(userid);
    UpdateCounts();
    return true;
}

int TUIMember::AddMicUser(int userid)
{
    if (all->Contains(userid)) {
        InsertInOrder(micList, userid);
        SyncShown(userid);
    }
    UpdateCounts();
    return micList->IndexOf(userid);
}

bool TUIMember::RemoveMicUser(int userid)
{
    micList->RemoveUser(userid);
    SyncShown(userid);
    UpdateCounts();
    return true;
}

void TUIMember::UpdateMember(int userid)
{
    if (TMemberItem* row = all->WidgetOf(userid)) {
        row->RefreshLevel();
        SyncShown(userid); // a new nickname may match the search or no longer
    }
    table->viewport()->update();
}

int TUIMember::RefreshItem(int userid)
{
    TMemberItem* row = all->WidgetOf(userid);
    if (!row)
        return -1;
    row->RefreshMic();
    RepaintRow(userid);
    return 0;
}

void TUIMember::UpdateMicState(int userid)
{
    if (RefreshItem(userid) < 0)
        return;
    tagMemberInfo member;
    TDataWork::GetInstance()->GetMemberInfoById(userid, member);
    if (member.mic > 0)
        AddMicUser(userid);
    else
        RemoveMicUser(userid);
}

void TUIMember::Resort(int king, int queen)
{
    TDataWork* dfg = TDataWork::GetInstance();
    MemberInfoList members;
    members.reserve(size_t(all->Count()));
    for (int userid : all->UserIds()) {
        tagMemberInfo member;
        if (dfg->GetMemberInfoById(userid, member))
            members.push_back(std::move(member));
    }
    TDataWork::SortMembers(members, king, queen);
    const int selected = table->selectionModel() && table->selectionModel()->hasSelection()
        ? shown->UserIdAt(table->selectionModel()->selectedRows().value(0).row())
        : -1;
    const int scroll = table->verticalScrollBar()->value();
    // Only the titles changed: rows of members still listed keep what they read.
    Fill(std::move(members), false);
    const int row = shown->IndexOf(selected);
    if (row >= 0)
        table->selectRow(row);
    table->verticalScrollBar()->setValue(scroll);
}

void TUIMember::ClearAll()
{
    shown->Clear();
    micList->Clear();
    managers->Clear();
    all->Clear();
    qDeleteAll(rows);
    rows.clear();
    UpdateCounts();
}
