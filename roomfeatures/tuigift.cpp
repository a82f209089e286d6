/*
 * Builds the gift panel from top to bottom: category buttons, gift grid, send bar and speaker bar.
 * A category button fills the grid with its gifts; a click on a gift ends in OnGiftClicked, which
 * reads the recipient and the quantity from the send bar and passes them to the room. The
 * recipient list is kept from outside through SetGiveTo, RemoveGiveTo and RenameGiveTo, with the
 * user id in column 0 as the key and the name in column 1. Styles that carry the theme colour are
 * plain text made at one moment, so UpdateSkin has to make them again after a theme change.
 */
#include "roomfeatures/tuigift.h"

#include "core/tdatawork.h"
#include "platform/tickcount.h"
#include "roomfeatures/roomactions.h"
#include "roomfeatures/titemlist.h"
#include "ui/uicombobox.h"
#include "ui/uicomboboxlist.h"
#include "ui/uiselectbutton.h"
#include "ui/uistyles.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {
// Shortest time between two accepted gift clicks, in milliseconds.
constexpr uint32_t kDebounceMs = 100;
// Numbers the category buttons of all gift panels.
int categoryCounter = 0;

// An empty label of fixed width for gaps in a row. A negative height leaves the height to the
// layout; the parent owns the label.
QLabel* Spacer(QWidget* parent, int width, int height = -1)
{
    auto* label = new QLabel(parent);
    label->setFixedWidth(width);
    if (height >= 0)
        label->setFixedHeight(height);
    return label;
}
} // namespace

// SetLayout comes first because BuildSendBar and BuildSpeakerBar append themselves through
// GetLayout, so the order of the calls is the order on screen. `actions` is kept as a plain
// pointer and must still be valid when a gift or button is clicked.
TUIGift::TUIGift(RoomActions* actions, QWidget* parent) : UIWidget(parent), room(actions), tickSource(GetTickCount)
{
    auto* main = SetLayout(QStringLiteral("v"));
    categoryRow = new QWidget(this);
    auto* categories = new QHBoxLayout(categoryRow);
    categories->setContentsMargins(0, 3, 7, 2);
    categories->setSpacing(5);
    QLabel* lead = Spacer(categoryRow, 7);
    lead->setAttribute(Qt::WA_TranslucentBackground);
    categories->addWidget(lead);
    // Must stay the row's last item: AddCategoryButton finds its place by counting back from it.
    categories->addStretch();
    main->addWidget(categoryRow);

    grid = new TItemList(this, 0);
    // Stretch factor 1 gives the grid the height that the rows around it leave over.
    main->addWidget(grid, 1);
    connect(grid, &TItemList::ItemClicked, this, &TUIGift::OnGiftClicked);
    BuildSendBar();
    BuildSpeakerBar();
    SetBackgroundColor(QStringLiteral("#BEC9D3"));
}

void TUIGift::BuildSendBar()
{
    const QString root = TDataWork::GetSystemPath();
    auto* bar = new UIWidget(this);
    bar->SetLayout(QStringLiteral("h"));
    bar->SetBackgroundColor(QStringLiteral("#FFFFFF"));
    bar->setFixedHeight(36);
    bar->SetMargins(3, 0, 3, 0);
    bar->SetSpacing(5);

    auto* give = new QLabel(GetText(QStringLiteral("giveto")), bar);
    give->setFixedWidth(30);
    bar->AddWidget(give);

    recipients = new UIComboBox(bar);
    recipients->setObjectName(QStringLiteral("gift_gotoUser"));
    recipients->setFixedHeight(25);
    // Column 0 is the user id that GiveToId reads, column 1 the name shown in the box.
    recipients->List()->AddColumn(50);
    recipients->List()->AddColumn(100);
    recipients->SetDisplayColumn(1);
    recipients->SetIcon(root + QStringLiteral("/skin/image/combobox.png"));
    // No free typing: the recipient has to come from a row, which carries an id.
    recipients->setReadOnly(true);
    recipients->setStyleSheet(QStringLiteral(
        "QLineEdit{background:#FFFFFF;border:1px solid #CCCCCC;border-radius:10px;padding-left:5px;"
        "padding-right:5px;font-size:12px;}QLineEdit:focus{border:1px solid #409EFF;}"));
    bar->AddWidget(recipients);

    auto* count = new QLabel(GetText(QStringLiteral("quantity")), bar);
    count->setFixedWidth(50);
    count->setAlignment(Qt::AlignCenter);
    bar->AddWidget(count);

    quantity = new QComboBox(bar);
    quantity->setFixedSize(80, 25);
    // Counts outside the list can be typed, which is why OnGiftClicked parses the text and does
    // not use the index.
    quantity->setEditable(true);
    // The default completer would finish typed digits from the list, turning a 5 into 520, and the
    // wrong count would be sent.
    quantity->setCompleter(nullptr);
    quantity->setStyleSheet(COMBOBOX_STYLE.arg(root));
    quantity->addItems({QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("66"), QStringLiteral("88"),
                        QStringLiteral("100"), QStringLiteral("520"), QStringLiteral("666"), QStringLiteral("888"),
                        QStringLiteral("1000"), QStringLiteral("1314")});
    quantity->setCurrentIndex(0);
    bar->AddWidget(quantity);
    bar->AddStretch();
    bar->AddWidget(Spacer(bar, 5));

    lockButton = new QPushButton(bar);
    lockButton->setFixedSize(20, 20);
    // Checked means locked: OnGiftClicked then keeps the quantity after a gift.
    lockButton->setCheckable(true);
    lockButton->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;"
                                             "image:url(%1/skin/icos/unlock.png);}"
                                             "QPushButton:checked{image:url(%2/skin/icos/lock.png);}")
                                  .arg(root, root));
    bar->AddWidget(lockButton);
    GetLayout()->addWidget(bar);
}

void TUIGift::BuildSpeakerBar()
{
    const QString root = TDataWork::GetSystemPath();
    auto* bar = new UIWidget(this);
    bar->SetLayout(QStringLiteral("h"));
    bar->SetMargins(0, 1, 3, 1);
    bar->SetSpacing(5);
    QLabel* lead = Spacer(bar, 1, 32);
    bar->AddWidget(lead);
    auto* speaker = new QLabel(bar);
    speaker->setFixedSize(58, 18);
    speaker->setAlignment(Qt::AlignCenter);
    speaker->setStyleSheet(QStringLiteral("border:none;"));
    speaker->setPixmap(QPixmap(root + QStringLiteral("/skin/icos/speaker.png")));
    bar->AddWidget(speaker);
    anonymous = new QCheckBox(GetText(QStringLiteral("banonymous")), bar);
    anonymous->setFixedSize(55, 25);
    bar->AddWidget(anonymous);
    auto* fill = new QLabel(bar);
    fill->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->AddWidget(fill);
    speakerButton = new QPushButton(GetText(QStringLiteral("send_speak")), bar);
    speakerButton->setFixedSize(65, 25);
    // Fixed colours until the first UpdateSkin, which replaces them with SpeakerStyle.
    speakerButton->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;background:#027ECF;color:white;font-size:12px;border-radius:5px;}"
        "QPushButton:hover,QPushButton:pressed{background:#01AAED;}"));
    bar->AddWidget(speakerButton);
    bar->AddWidget(Spacer(bar, 6));
    toggle = new UISelectButton(bar);
    toggle->setFixedSize(10, 11);
    toggle->SetImages(root + QStringLiteral("/skin/icos/gift_close.png"),
                      root + QStringLiteral("/skin/icos/gift_close.png"),
                      root + QStringLiteral("/skin/icos/gift_open.png"));
    // Matches the initial value of `expanded`. It is set before the connect below, so building the
    // panel cannot call ResizeSpeakPanel.
    toggle->SetSelected(true);
    bar->AddWidget(toggle);
    GetLayout()->addWidget(bar);

    connect(speakerButton, &QPushButton::clicked, this, [this] { room->ShowMessageDialog(2); });
    connect(toggle, &UISelectButton::ButtonClicked, this, [this](QObject*, QString, bool selected) {
        expanded = selected;
        room->ResizeSpeakPanel(expanded);
    });
}

QString TUIGift::CategoryStyle(const QString& checkedColor) const
{
    return QStringLiteral("QPushButton{background:transparent;border:none;outline:none;font-family:'微软雅黑';"
                          "font-size:12px;color:#333333;}"
                          "QPushButton:checked{background:%1;border-radius:10px;color:white;}")
        .arg(checkedColor);
}

QString TUIGift::SpeakerStyle() const
{
    const QString c = TDataWork::GetInstance()->GetThemeColor();
    return QStringLiteral("QPushButton{border:none;background:%1;color:white;font-size:12px;border-radius:5px;}"
                          "QPushButton:hover{background:%2;}QPushButton:pressed{background:%3;}")
        .arg(LightenColorName(c, 0.1), LightenColorName(c, 0.02), LightenColorName(c, 0.01));
}

// The first category added is checked and fills the grid at once, so the panel doesn't start
// empty; later ones wait for a click. Names are not compared, so adding the same name twice gives
// two buttons.
void TUIGift::AddCategoryButton(int, QString name)
{
    const QString checked = LightenColorName(TDataWork::GetInstance()->GetThemeColor(), 0.05);
    // Counts on across panels and is never reset, so object names stay unique when several gift
    // panels exist.
    ++categoryCounter;
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("button_%1").arg(categoryCounter));
    button->setFixedHeight(22);
    button->setCheckable(true);
    button->setText(name);
    button->setStyleSheet(CategoryStyle(checked));
    if (categoryButtons.isEmpty()) {
        button->setChecked(true);
        grid->FillCategory(name);
    }
    auto* row = static_cast<QBoxLayout*>(categoryRow->layout());
    // With only the lead and the stretch the count is 2 and the button goes to index 1; the next
    // one finds 3 and goes to index 2. The layout also makes categoryRow the button's parent.
    row->insertWidget(row->count() - 1, button); // before the closing stretch
    categoryButtons.append(button);
    // Clicking the checked button would uncheck it, as it is a plain checkable button. The loop
    // sets every button's state anew, so exactly the clicked one ends up checked.
    connect(button, &QPushButton::clicked, this, [this, button, name] {
        for (QPushButton* other : qAsConst(categoryButtons))
            other->setChecked(other == button);
        grid->FillCategory(name);
    });
}

// A user already in the list is only selected and keeps the stored name; RenameGiveTo changes
// that. A new user goes in at the top and is selected there.
void TUIGift::SetGiveTo(int userid, QString name)
{
    const std::vector<QStringList> rows = recipients->GetAllRows();
    for (size_t row = 0; row < rows.size(); ++row) {
        if (!rows[row].isEmpty() && rows[row].first().toInt() == userid) {
            recipients->SelectRow(int(row));
            return;
        }
    }
    recipients->List()->InsertRow(0, {QString::number(userid), name});
    recipients->SetCurrentRow(0);
}

void TUIGift::RemoveGiveTo(int userid)
{
    recipients->RemoveItem(0, userid);
}

void TUIGift::RenameGiveTo(int userid, QString name)
{
    recipients->SetRowText(0, QString::number(userid), 1, name);
}

// The lightening of 0.05 must equal the one in AddCategoryButton, or buttons added after a theme
// change would differ from the older ones.
void TUIGift::UpdateSkin()
{
    speakerButton->setStyleSheet(SpeakerStyle());
    const QString checked = LightenColorName(TDataWork::GetInstance()->GetThemeColor(), 0.05);
    for (QPushButton* button : qAsConst(categoryButtons))
        button->setStyleSheet(CategoryStyle(checked));
}

bool TUIGift::IsAnonymous() const
{
    return anonymous->isChecked();
}

int TUIGift::GiveToId() const
{
    return recipients->CurrentValues.isEmpty() ? 0 : recipients->CurrentValues.first().toInt();
}

// Order matters: debounce, then the count, then the request. A recipient of 0 (none chosen) is
// passed on as it is, so the room has to deal with it.
void TUIGift::OnGiftClicked(int giftId)
{
    const uint32_t now = tickSource();
    // 0 stands for no click so far. The unsigned difference survives the wrap of the tick count: a
    // last click at 4294967290 and one at 20 are 26 ms apart, so the second is dropped.
    if (lastClick != 0 && uint32_t(now - lastClick) < kDebounceMs)
        return;
    // Set before the outcome is known, so a refused request also starts the interval. Dropped
    // clicks don't move it: of clicks at 1000, 1060 and 1120 the first and third count.
    lastClick = now;
    const int toid = GiveToId();
    bool ok = false;
    // Empty text, letters and numbers too large for an int leave `ok` false and count as 0 below.
    int count = quantity->currentText().trimmed().toInt(&ok);
    if (!ok || count < 1)
        count = 0;
    // The group gift asks for its own quantity in its dialog.
    if (count == 0 && giftId != kGroupGiftId) {
        // Nothing to send: a count below 1 is no gift.
        room->ShowTipLine(QStringLiteral("quantity_empty"));
    } else if (!room->Request_TradeGift(toid, giftId, count)) {
        return; // refused for now: the count stays for another try
    }
    // Reached after a sent gift and after the empty-quantity tip: unless locked, the box returns
    // to its first entry, 1.
    if (!lockButton->isChecked())
        quantity->setCurrentIndex(0);
}
