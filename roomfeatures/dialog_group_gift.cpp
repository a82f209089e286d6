/*
 * Lets the user choose recipients, a gift and a quantity, shows the total price and sends the
 * request once confirmed. LoadUsers collects the candidates, ApplyFilter puts the matching ones in
 * the list, and changes to checks, gift or quantity run Total, which also stores the quantity for
 * sending. LoadUsers has to run before there are recipients to choose. Widgets are looked up by
 * name at each use, and a missing one is skipped.
 */
#include "roomfeatures/dialog_group_gift.h"

#include "core/tdatawork.h"
#include "roomfeatures/checklistwidget.h"
#include "roomfeatures/roomactions.h"
#include "roomfeatures/titemlist.h"
#include "ui/tfbutton.h"
#include "ui/toastwidget.h"
#include "ui/uiwidget.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <map>

namespace {
constexpr int kToastMs = 2500;

// The microphone filters go by the room's member list, the role filters by
// the member's record.
bool Passes(int filter, int userid, const RoomActions& room)
{
    // The filter is the index chosen in the combo box, and 0 lets everybody through. A member on
    // microphone 3 passes filter 1, one on 12 passes filter 2.
    if (filter == 0)
        return true;
    const int mic = room.MemberMic(userid);
    switch (filter) {
    case 1: return mic >= 1 && mic <= 6;
    case 2: return mic == 11 || mic == 12;
    default: break;
    }
    tagMemberInfo member;
    // From here on a member without a record is left out, whatever the filter. Index -1, an empty
    // combo box, also gets here and then passes everyone who has a record.
    if (!TDataWork::GetInstance()->GetMemberInfoById(userid, member))
        return false;
    switch (filter) {
    case 3: return member.role == 5;
    case 4: return member.role == 4;
    default: return true;
    }
}
} // namespace

template <class T> T* dialog_group_gift::Find(const char* name) const
{
    // Gives null when the name is unknown or the widget is of another type, so callers test the
    // result.
    return qobject_cast<T*>(const_cast<dialog_group_gift*>(this)->Registry().FindWidget(QLatin1String(name)));
}

dialog_group_gift::dialog_group_gift(QWidget* parent, RoomActions* actions)
    : TDialogBase(QStringLiteral("dialog_group_gift"), parent), room(actions)
{
    confirm = [this](const QString& text) { return ToastWidget::Confirm(text, this); };
    notify = [](const QString& key) { ToastWidget::ShowToast(GetText(key), kToastMs); };
    setWindowTitle(GetText(QStringLiteral("wnd_group_gift")));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    recipients = new CheckListWidget(this);
    if (auto* left = Find<UIWidget>("panel_left"))
        left->AddWidget(recipients);
    connect(recipients, &CheckListWidget::ListUpdate, this, [this] { Total(); });
    if (auto* all = Find<QCheckBox>("check_all_select")) {
        // Listens to clicked, not toggled: clicked comes from the user only, so the
        // setChecked(false) calls in LoadUsers and ApplyFilter do not run this handler.
        connect(all, &QCheckBox::clicked, this, [this](bool checked) {
            recipients->SetAllChecked(checked);
            Total();
        });
    }
    if (auto* filter = Find<QComboBox>("com_user"))
        connect(filter, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &dialog_group_gift::ApplyFilter);
    if (auto* count = Find<QComboBox>("com_quantity"))
        connect(count, &QComboBox::currentTextChanged, this, [this] { Total(); });

    grid = new TItemList(this, 1, 7);
    if (auto* gifts = Find<UIWidget>("panel_gift"))
        gifts->AddWidget(grid);
    connect(grid, &TItemList::ItemClicked, this, &dialog_group_gift::ChooseGift);

    std::vector<std::string> order;
    TDataWork::GetInstance()->GetGiftTables(nullptr, nullptr, &order);
    categoryNames = order;
    auto* group = Find<UIWidget>("panel_group");
    for (size_t i = 0; i < order.size(); ++i) {
        auto* button = new TFButton(QString::fromStdString(order[i]), this);
        // The number in the name is the index into categoryNames, which ChooseCategory reads back,
        // so buttons and names must keep the same order.
        button->setObjectName(QStringLiteral("button_%1").arg(i));
        button->setFixedWidth(60);
        connect(button, &TFButton::Select, this, &dialog_group_gift::ChooseCategory);
        if (group)
            group->AddWidget(button);
        categoryButtons.append(button);
    }
    if (group)
        group->AddStretch();
    // Starts with the first category selected and its gifts listed. With no categories the grid
    // stays unfilled.
    if (!categoryButtons.isEmpty()) {
        categoryButtons.first()->SetSelected(true);
        grid->FillCategory(QString::fromStdString(order.front()));
    }
}

void dialog_group_gift::OnButtonClicked(QObject* sender, QString name)
{
    if (name == QLatin1String("btn_commit")) {
        const QString question =
            GetText(QStringLiteral("group_send_gift_tip")).arg(QString::number(Total()));
        // The dialog may be destroyed while the question is open. The pointer then turns null, and
        // it is tested after confirm returns, before any member is used.
        const QPointer<dialog_group_gift> self(this);
        if (confirm(question) && self)
            SendGroupGift();
        return;
    }
    TDialogBase::OnButtonClicked(sender, name);
}

void dialog_group_gift::LoadUsers()
{
    candidates.clear();
    const int self = TDataWork::GetInstance()->GetUserId();
    for (int id : room->RoomMemberIds()) {
        tagMemberInfo member;
        // Robots, the user's own id and members without a record never become candidates, so no
        // filter can bring them back.
        if (!TDataWork::GetInstance()->GetMemberInfoById(id, member) || member.robot != 0 || id == self)
            continue;
        candidates.push_back({id, QString::fromStdString(member.nickname)});
    }
    if (auto* all = Find<QCheckBox>("check_all_select"))
        all->setChecked(false);
    // The rows follow the filter the box shows, so "全选" checks only what the user sees.
    const auto* filter = Find<QComboBox>("com_user");
    ApplyFilter(filter ? filter->currentIndex() : 0);
    show();
    raise();
}

void dialog_group_gift::ApplyFilter(int index)
{
    // Filters from the full candidate list each time, so going back to a wider filter restores the
    // members hidden before. The refill unchecks all rows, which is why the select-all box is
    // cleared and the total worked out again.
    std::vector<CheckListModel::Member> shown;
    for (const Candidate& c : candidates) {
        if (Passes(index, c.userid, *room))
            shown.emplace_back(c.userid, c.nickname);
    }
    recipients->SetMembers(shown);
    if (auto* all = Find<QCheckBox>("check_all_select"))
        all->setChecked(false);
    ShowCount();
    Total();
}

void dialog_group_gift::ShowCount()
{
    if (auto* label = Find<QLabel>("label_select_user_quantity"))
        label->setText(GetText(QStringLiteral("group_user_quantity")).arg(recipients->count()));
}

void dialog_group_gift::ChooseCategory(const QString& buttonName)
{
    for (TFButton* button : qAsConst(categoryButtons)) {
        if (button->objectName() != buttonName)
            button->SetSelected(false);
    }
    // "button_2" gives 2. Text without a number gives 0, the first category, and a negative number
    // becomes a huge size_t that fails the range test.
    const size_t n = size_t(buttonName.section(QLatin1Char('_'), 1).toInt());
    if (n < categoryNames.size() && !categoryNames[n].empty())
        grid->FillCategory(QString::fromStdString(categoryNames[n]));
}

void dialog_group_gift::ChooseGift(int id)
{
    // Stored first because Total reads it to find the price.
    giftId = id;
    GiftInfo gift;
    if (TDataWork::GetInstance()->GetGiftInfo(id, &gift)) {
        if (auto* label = Find<QLabel>("label_giftname")) {
            // Plain text keeps markup characters in a gift name from being read as formatting.
            label->setTextFormat(Qt::PlainText);
            label->setText(GetText(QStringLiteral("gift_tip"))
                               .arg(QString::fromStdString(gift.name), QString::number(gift.price)));
        }
    }
    Total();
}

int64_t dialog_group_gift::Total()
{
    GiftInfo gift;
    // Without a known gift there is no price: the result is 0, and the label and the stored
    // quantity stay as they were.
    if (giftId < 0 || !TDataWork::GetInstance()->GetGiftInfo(giftId, &gift))
        return 0;
    // An empty box keeps the last quantity. Spaces are dropped before reading, so "1 314" is 1314,
    // and text that is no number gives 0, which SendGroupGift refuses.
    if (const auto* count = Find<QComboBox>("com_quantity"); count && !count->currentText().isEmpty()) {
        bool ok = false;
        quantity = count->currentText().remove(QLatin1Char(' ')).toInt(&ok);
        if (!ok)
            quantity = 0;
    }
    // Widening the first factor makes the whole product 64 bit: 100 users x 1000 pieces x a price
    // of 30000 is 3000000000, more than a 32 bit int holds.
    const int64_t total = int64_t(recipients->CheckedCount()) * quantity * gift.price;
    if (auto* label = Find<QLabel>("label_total"))
        label->setText(GetText(QStringLiteral("group_total")).arg(total));
    return total;
}

void dialog_group_gift::SendGroupGift()
{
    // Called for its side effect: it reads the quantity from the box again, as the text may have
    // changed since the last update.
    Total();
    const QList<int> ids = recipients->CheckedIds();
    if (giftId < 0) {
        notify(QStringLiteral("gift_empty"));
        return;
    }
    if (quantity < 1) {
        notify(QStringLiteral("quantity_empty"));
        return;
    }
    if (ids.size() > kMaxRecipients) {
        // Request 33 carries no more; the rest would be dropped silently.
        notify(QStringLiteral("group_user_limit"));
        return;
    }
    const auto* anonymous = Find<QCheckBox>("check_banonymous");
    // Without the check box the gift is sent with the user's name, as the flag is then false.
    room->Request_GroupGift(ids, giftId, quantity, anonymous && anonymous->isChecked());
}
