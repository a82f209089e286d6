// The member list panel: construction, tabs, counts, search, the shown list,
// row clicks and the member card on hover.

#include "roomfeatures/tuimember.h"

#include "core/tdatawork.h"
#include "roomfeatures/memberpictures.h"
#include "roomfeatures/membermodel.h"
#include "roomfeatures/roomactions.h"
#include "roomfeatures/tabbutton.h"
#include "roomfeatures/tmemberitem.h"
#include "ui/qlineeditex.h"
#include "ui/uibutton.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

namespace {

// Text keys and names of the tabs. The order is fixed by UpdateCounts, which pairs tabs and counts
// by index.
const char* const kTabKeys[] = {"tab_users", "tab_manager", "tab_miclist"};

// The item height of 40 goes with the default section size set in BuildTable; change both
// together.
const char kTableStyle[] =
    "QTableView { border: none; background: #f5f5f5; }"
    "QScrollBar:vertical { width: 8px; background: transparent; margin: 0px; }"
    "QScrollBar:horizontal { height: 8px; background: transparent; margin: 0px; }"
    "QScrollBar::handle:vertical, QScrollBar::handle:horizontal { background: #c0c0c0; border-radius: 4px;"
    " min-height: 20px; min-width: 20px; }"
    "QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { background: #a0a0a0; }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
    "QTableView::item { height: 40px; }"
    "QTableView::item:selected { background: #FFE5E5; color: black; }";

// The list has one column: Home and End go to the first and last member (a
// table's own keys would only move within the row).
class MemberTable : public QTableView {
public:
    using QTableView::QTableView;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        if (action == MoveHome || action == MoveEnd)
            modifiers |= Qt::ControlModifier;
        return QTableView::moveCursor(action, modifiers);
    }
};

} // namespace

// The four models and the pictures are children of the panel. `all`, `managers` and `micList` hold
// the members of each tab, while `shown` is the one the table displays. Header, search line and
// table must exist before the connects, which use their pointers.
TUIMember::TUIMember(QWidget* parent, RoomActions* actions)
    : UIWidget(parent), room(actions), pictures(new MemberPictures(this)), all(new MemberModel(this)),
      managers(new MemberModel(this)), micList(new MemberModel(this)), shown(new MemberModel(this))
{
    SetBackgroundColor(QStringLiteral("#BEC9D3"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildHeader();
    searchLine = new QLineEditEx(1, this);
    searchLine->setObjectName(QStringLiteral("member_search"));
    searchLine->setPlaceholderText(GetText(QStringLiteral("member_search_tip")));
    searchLine->hide();
    BuildTable();
    layout->addWidget(header);
    layout->addWidget(searchLine);
    layout->addWidget(table);

    connect(searchLine, &QLineEdit::textChanged, this, [this] { Search(); });
    // The text is unchanged on Enter, so textChanged stays silent; this repeats the search and
    // selects the first match again, for instance after the user clicked another row.
    connect(searchLine, &QLineEdit::returnPressed, this, [this] { Search(); });
    connect(searchLine, &QLineEditEx::Buttonclick, this, [this] { ClearSearch(); });
    connect(table, &QTableView::customContextMenuRequested, this, &TUIMember::ShowMemberMenu);
    connect(table, &QTableView::entered, this, &TUIMember::OnRowEntered);
    connect(table, &QTableView::clicked, this, &TUIMember::OnRowClicked);

    repaintTimer = new QTimer(this);
    connect(repaintTimer, &QTimer::timeout, this, [this] {
        if (table->isVisible())
            table->viewport()->update(); // steps the rows' animated pictures
    });
    repaintTimer->start(350);
}

// The rows are no QObjects, so no parent frees them: `rows` owns them and the models only point to
// them. The models are destroyed later, as children of the panel.
TUIMember::~TUIMember()
{
    repaintTimer->stop();
    // Detached before the rows are freed, so the table can't paint a row that is gone.
    table->setModel(nullptr);
    qDeleteAll(rows);
    rows.clear();
}

void TUIMember::BuildHeader()
{
    header = new UIWidget(this);
    header->setFixedHeight(28);
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(0, 0, 10, 0);
    bar->setSpacing(20);
    for (const char* key : kTabKeys) {
        auto* tab = new TabButton(QLatin1String(key), GetText(QLatin1String(key)), header);
        connect(tab, &TabButton::TabButtonClicked, this, &TUIMember::OnTabClicked);
        tabs.append(tab);
        bar->addWidget(tab);
    }
    // The object name identifies the button in OnHeaderButton, so a new button needs a branch
    // there.
    auto addButton = [this, bar](const char* name, int w, int h, const QString& picture) {
        auto* button = new UIButton(header);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(w, h);
        button->SetImages(picture, picture);
        connect(button, &UIButton::buttonclicked, this, &TUIMember::OnHeaderButton);
        bar->addWidget(button);
    };
    addButton("btn_search", 24, 24, QStringLiteral(":/file/skin/image/search_normal.png"));
    addButton("btn_goto", 14, 16, QStringLiteral(":/file/skin/icos/locate.png"));
}

void TUIMember::BuildTable()
{
    table = new MemberTable(this);
    table->setObjectName(QStringLiteral("member_table"));
    table->setShowGrid(false);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    // Every row is 40 high: the view never asks the rows for their sizes.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(40);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Without tracking, `entered` comes only while a mouse button is held, and the member card
    // would not follow the pointer.
    table->setMouseTracking(true);
    table->setFrameShape(QFrame::NoFrame);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The pointer leaves the viewport, not the table itself, so the Leave event that hides the
    // card is caught there.
    table->viewport()->installEventFilter(this);
    table->setStyleSheet(QLatin1String(kTableStyle));
    // The table keeps this one model for good. Tabs and search change its contents, so selection
    // code can always work with `shown`.
    table->setModel(shown);
    // The table doesn't take ownership of a delegate; the parent argument is what frees it.
    table->setItemDelegate(new MemberItemDelegate(shown, table));
}

// Only the other tabs are unselected here; the clicked one is left as it is. A name that is no tab
// key leaves the current tab and the list alone.
void TUIMember::OnTabClicked(QObject* button, QString name)
{
    for (TabButton* tab : qAsConst(tabs)) {
        if (tab != button)
            tab->SetSelected(false);
    }
    if (name == QLatin1String(kTabKeys[0]) || name == QLatin1String(kTabKeys[1]) || name == QLatin1String(kTabKeys[2])) {
        currentTab = name;
        RefreshShown();
    }
}

// Sets the buttons and the current tab only. The shown list still holds the old tab's members
// until RefreshShown or another reset fills it.
void TUIMember::SelectTab(const QString& name)
{
    for (TabButton* tab : qAsConst(tabs))
        tab->SetSelected(tab->objectName() == name);
    currentTab = name;
}

// Any name other than the two special tabs gives all members.
MemberModel* TUIMember::SourceOfTab() const
{
    if (currentTab == QLatin1String("tab_manager"))
        return managers;
    if (currentTab == QLatin1String("tab_miclist"))
        return micList;
    return all;
}

void TUIMember::UpdateCounts()
{
    // Same order as kTabKeys, from which the tabs were built.
    const int counts[] = {all->Count(), managers->Count(), micList->Count()};
    for (int i = 0; i < tabs.size(); ++i) {
        // Text() is the caption without a count and text() the one on display: with 12 members
        // "Users" becomes "Users(12)", with none it is plain "Users" again.
        const QString text = tabs[i]->Text();
        const QString caption = counts[i] > 0 ? QStringLiteral("%1(%2)").arg(text, QString::number(counts[i])) : text;
        if (tabs[i]->text() != caption) // an unchanged tab is not laid out again
            tabs[i]->setText(caption);
    }
}

// Trimmed, so a line of blanks counts as no filter.
QString TUIMember::Filter() const
{
    return searchLine->text().trimmed();
}

// A member matches when the filter occurs anywhere in the id or the nickname, in either case of
// letters: "12" finds user 312 as well as 1205.
bool TUIMember::Matches(int userid, const QString& filter) const
{
    TDataWork* dfg = TDataWork::GetInstance();
    if (filter.isEmpty()) // unknown to the app context: not shown; no copy of the record needed
        return dfg->ModifyMember(userid, [](tagMemberInfo&) {});
    tagMemberInfo member;
    if (!dfg->GetMemberInfoById(userid, member))
        return false;
    return QString::number(userid).contains(filter, Qt::CaseInsensitive) ||
           QString::fromStdString(member.nickname).contains(filter, Qt::CaseInsensitive);
}

// Rebuilds the shown list from the current tab in one model reset, keeping the tab's order. Only
// pointers are copied, the rows stay shared. The selection is lost, so changes to a single member
// go through SyncShown.
void TUIMember::RefreshShown()
{
    const MemberModel* source = SourceOfTab();
    const QString filter = Filter();
    std::vector<std::pair<int, TMemberItem*>> entries;
    entries.reserve(size_t(source->Count()));
    for (int row = 0; row < source->Count(); ++row) {
        const int userid = source->UserIdAt(row);
        if (Matches(userid, filter))
            entries.emplace_back(userid, source->WidgetAt(row));
    }
    shown->Reset(std::move(entries));
    table->clearSelection();
    table->viewport()->update();
}

// The member must already be in `all`, which supplies both its place and its row. With all members
// 5, 8, 3, 9 and a model holding 5, 9, inserting 3 skips 8, finds 5 at index 0 and puts 3 at index
// 1: 5, 3, 9. If no member above it is held, it goes to the front.
void TUIMember::InsertInOrder(MemberModel* model, int userid)
{
    if (model->Contains(userid))
        return;
    // After the nearest member above it (in all-members order) that the model holds.
    int position = 0;
    for (int row = all->IndexOf(userid) - 1; row >= 0; --row) {
        const int above = all->UserIdAt(row);
        if (model->Contains(above)) {
            position = model->IndexOf(above) + 1;
            break;
        }
    }
    model->InsertAt(position, userid, all->WidgetOf(userid));
}

// Call it after the tab models have been changed, since it reads the current tab's model. A member
// already shown and still wanted is not touched, so selection and scroll position stay.
void TUIMember::SyncShown(int userid)
{
    const bool wanted = SourceOfTab()->Contains(userid) && Matches(userid, Filter());
    if (!wanted)
        shown->RemoveUser(userid);
    else if (!shown->Contains(userid))
        InsertInOrder(shown, userid);
}

// Runs at each change of the text, so the chat target follows the first match while the user is
// still typing. With an empty filter or no match the list is refreshed and the chat target stays.
void TUIMember::Search()
{
    RefreshShown();
    if (Filter().isEmpty() || shown->Count() == 0)
        return;
    const QModelIndex first = shown->index(0, 0);
    table->selectRow(0);
    table->scrollTo(first, QAbstractItemView::PositionAtCenter);
    const int userid = shown->UserIdAt(0);
    tagMemberInfo member;
    if (userid >= 1 && room && TDataWork::GetInstance()->GetMemberInfoById(userid, member))
        room->Member_SetChatTarget(userid, QString::fromStdString(member.nickname));
}

void TUIMember::ClearSearch()
{
    if (searchLine->text().isEmpty())
        return;
    searchLine->clear(); // the text change refreshes the shown list
}

void TUIMember::OnHeaderButton(QObject*, QString name)
{
    if (name == QLatin1String("btn_search")) {
        // isHidden tells the line's own state, even while the panel itself is not on screen;
        // isVisible would then be false in both cases.
        if (searchLine->isHidden()) {
            searchLine->show();
            searchLine->setFocus();
        } else {
            searchLine->hide();
            // Clearing on hide keeps a filter from staying in force with no search line to show
            // it.
            ClearSearch();
        }
    } else if (name == QLatin1String("btn_goto")) {
        SelectUser(0);
    }
}

// Looks only in the shown list: a member who is on another tab or filtered out gives false, and
// neither tab nor filter is changed.
bool TUIMember::SelectUser(int userid)
{
    if (userid == 0)
        userid = TDataWork::GetInstance()->GetUserId();
    const int row = shown->IndexOf(userid);
    if (row < 0)
        return false;
    table->selectRow(row);
    table->scrollTo(shown->index(row, 0));
    return true;
}

// The nickname is read now and not taken from the row, so the chat target gets the current one.
// Without a room, or for a member unknown to the app context, the click only selects.
void TUIMember::OnRowClicked(const QModelIndex& index)
{
    const int userid = shown->UserIdAt(index.row());
    tagMemberInfo member;
    if (room && userid > 0 && TDataWork::GetInstance()->GetMemberInfoById(userid, member))
        room->Member_SetChatTarget(userid, QString::fromStdString(member.nickname));
}

// On a screen area of 1920x1040 at the origin, a corner at (1000, 900) and a panel 300 wide give x
// 700 and y 889, because bottom() is 1039 and 150 is kept free below. A corner at x 200 would give
// -100 and is held at 0.
QPoint TUIMember::CardPosition(const QPoint& corner, int panelWidth, const QRect& available)
{
    return QPoint(qMax(corner.x() - panelWidth, available.left()), qMin(corner.y(), available.bottom() - 150));
}

void TUIMember::OnRowEntered(const QModelIndex& index)
{
    tagMemberInfo member;
    const int userid = shown->UserIdAt(index.row());
    if (userid < 0 || !TDataWork::GetInstance()->GetMemberInfoById(userid, member))
        return;
    const QPoint corner = table->viewport()->mapToGlobal(table->visualRect(index).bottomLeft());
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen the area shrinks to the corner point, so the card lands at the corner's x and
    // 150 above it.
    const QRect available = screen ? screen->availableGeometry() : QRect(corner, QSize(1, 1));
    const QPoint at = CardPosition(corner, width(), available);
    emit movepanel(true, member, at.x(), at.y());
}

bool TUIMember::eventFilter(QObject* watched, QEvent* event)
{
    // Covers the pointer leaving the list as a whole; moving from row to row emits a new show from
    // OnRowEntered instead. The event is not consumed but handed on to the base class.
    if (watched == table->viewport() && event->type() == QEvent::Leave)
        emit movepanel(false, tagMemberInfo(), 0, 0);
    return UIWidget::eventFilter(watched, event);
}

// Does nothing for a member the current tab or filter hides; its row is painted from its current
// state when it is shown again.
void TUIMember::RepaintRow(int userid)
{
    const int row = shown->IndexOf(userid);
    if (row >= 0)
        table->update(shown->index(row, 0));
}

void TUIMember::UpdateSkin()
{
    for (TabButton* tab : qAsConst(tabs))
        tab->ApplyStyle();
    table->viewport()->update();
}

// Appends to `out` without clearing it and returns how many ids were added, which differs from
// out.size() when the vector wasn't empty.
int TUIMember::GetUserIds(std::vector<int>& out) const
{
    const std::vector<int> ids = all->UserIds();
    out.insert(out.end(), ids.begin(), ids.end());
    return int(ids.size());
}

// All members of the room list, whatever tab or filter is active.
int TUIMember::Count() const
{
    return all->Count();
}
