/*
 * Sends, offers and lists red packets through three fixed-size picture dialogs that share one set
 * of helpers for frame, painting and title. Sending runs from the two digit fields through
 * CheckAndSend to the room's request; grabbing runs from ShowPacket, which stores the token and
 * the room, to a click on the open button. Both of these close themselves only when the request
 * returns true. The list dialog sends nothing and fills its table anew on each call. The
 * constructors leave the room pointer null, so the show methods have to run before the send and
 * open buttons can do anything.
 */
#include "roomfeatures/dialog_redpacket.h"

#include "core/tdatawork.h"
#include "roomfeatures/roomactions.h"
#include "ui/qpushbuttonex.h"
#include "ui/spritebutton.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {
// Only a press in the top 36 pixels (y from 0 to 35) of the send dialog starts a drag.
constexpr int kDragHeight = 36;

QString Picture(const char* name)
{
    return TDataWork::GetSystemPath() + QStringLiteral("/skin/image/") + QLatin1String(name);
}

// The frame all three share: a frameless picture window with a close button.
void SetUpFrame(TDialogBase* dialog, QPixmap* background, const char* picture, QRect closeAt)
{
    // Without a system title bar the window has no close box and cannot be dragged by itself,
    // hence the close button below and the mouse handlers of the send dialog.
    dialog->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Lets the transparent parts of the picture show what lies behind the window; otherwise they
    // would be filled.
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    background->load(Picture(picture));
    auto* close = new QPushButtonEx(dialog);
    close->setGeometry(closeAt);
    close->SetNormalImage(Picture("close_normal.png"));
    close->SetHoverImage(Picture("close_hover.png"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QWidget::close);
}

void PaintBackground(QWidget* dialog, const QPixmap& background)
{
    // A picture that failed to load leaves the background unpainted; the child widgets still draw
    // themselves.
    if (background.isNull())
        return;
    QPainter(dialog).drawPixmap(0, 0, background);
}

QLabel* MakeTitle(QWidget* parent, QRect at)
{
    auto* title = new QLabel(parent);
    title->setGeometry(at);
    // The title will hold a nickname another user chose; as plain text, markup in it is shown and
    // not interpreted.
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setStyleSheet(QStringLiteral("color:#FFD700;font-family:'黑体';font-size:16px;font-weight:bold;"));
    return title;
}

// "%1 的红包" with "name(id)" for %1, fitted to the title label: only the name
// is cut, so whose packet it is (the id) and the ending always show.
void SetPacketTitle(QLabel* title, const QString& nickname, int userid)
{
    const QString pattern = GetText(QStringLiteral("red_send_packet"));
    const QString id = QStringLiteral("(%1)").arg(userid);
    // The label's font comes from its style sheet, which may not be applied before the label is
    // first shown. Dialog_List_RedPacket sets the title before show(), so without this the widths
    // would be measured in the wrong font.
    title->ensurePolished();
    const QFontMetrics metrics(title->font());
    // What the id and the ending leave for the name: in a 200 pixel label where they take 90, the
    // name gets 110. A negative rest counts as 0 below.
    const int nameWidth = title->contentsRect().width() - metrics.horizontalAdvance(pattern.arg(id));
    // Name and id go in as one argument, so a "%1" inside a nickname is not taken for a
    // placeholder.
    title->setText(pattern.arg(metrics.elidedText(nickname, Qt::ElideRight, qMax(0, nameWidth)) + id));
}
} // namespace

// ---------------------------------------------------------------- send

Dialog_RedPacket::Dialog_RedPacket(QWidget* parent) : TDialogBase(QString(), parent)
{
    // Default for the replaceable hook; CheckAndSend calls it without testing it, so it must not
    // be set empty.
    inform = [this](const QString& text) {
        QMessageBox::information(this, GetText(QStringLiteral("msgtipinfo")), text, QMessageBox::Ok);
    };
    setFixedSize(300, 418);
    SetUpFrame(this, &background, "redPacket_bkg.png", QRect(260, 5, 22, 22));
    const QString choice = QStringLiteral(
        "QPushButton{min-width:72px;max-width:72px;min-height:26px;max-height:26px;border-radius:13px;"
        "background:transparent;color:#F65A6A;font-size:12px;border:none;outline:none;}"
        "QPushButton:checked{background:#F65A6A;color:white;}");
    roomButton = new QPushButton(QStringLiteral("房间红包"), this);
    siteButton = new QPushButton(QStringLiteral("全站红包"), this);
    roomButton->setGeometry(78, 51, 72, 26);
    siteButton->setGeometry(151, 51, 72, 26);
    auto* choices = new QButtonGroup(this); // one packet goes to the room or to every room, not both
    for (QPushButton* button : {roomButton, siteButton}) {
        button->setCheckable(true);
        button->setStyleSheet(choice);
        choices->addButton(button);
    }
    // The group is exclusive, so from here on one of the two stays checked and CheckAndSend needs
    // to ask only siteButton.
    roomButton->setChecked(true);

    // Digits only: a minus sign or a sign-less blank is no amount.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,9}")), this);
    totalEdit = new QLineEdit(this);
    totalEdit->setGeometry(60, 147, 190, 30);
    totalEdit->setPlaceholderText(GetText(QStringLiteral("red_total_tip")));
    quantityEdit = new QLineEdit(this);
    quantityEdit->setGeometry(60, 205, 190, 30);
    quantityEdit->setPlaceholderText(GetText(QStringLiteral("red_quantity_tip")));
    for (QLineEdit* edit : {totalEdit, quantityEdit}) {
        edit->setStyleSheet(QStringLiteral("border:none;outline:none;"));
        // At most nine digits, so the largest entry is 999999999; that fits a 32-bit int and
        // toInt() cannot overflow.
        edit->setValidator(digits);
    }
    sendButton = new QPushButton(GetText(QStringLiteral("red_send_btn")), this);
    sendButton->setGeometry(80, 290, 150, 30);
    sendButton->setStyleSheet(QStringLiteral(
        "QPushButton{background:#E53A5D;border-radius:8px;border:none;padding-left:15px;padding-right:10px;"
        "color:white;font-size:18px;font-weight:100;}QPushButton:hover{background:#F00F36;}"
        "QPushButton:pressed{background:#F5052E;padding-left:15px;padding-top:1px;}"));
    // Enter leads from the total to the quantity and from there to the send button. QLineEdit
    // emits returnPressed only for input its validator accepts, so Enter in an empty field does
    // nothing.
    connect(totalEdit, &QLineEdit::returnPressed, quantityEdit, [this] { quantityEdit->setFocus(); });
    connect(quantityEdit, &QLineEdit::returnPressed, sendButton, &QPushButton::click);
    connect(sendButton, &QPushButton::clicked, this, &Dialog_RedPacket::CheckAndSend);
}

// Both amounts start empty on every opening, but the choice between room and site stays as it was
// last time. The room is kept as a plain pointer and must outlive its use here.
void Dialog_RedPacket::ShowForRoom(RoomActions* target)
{
    totalEdit->clear();
    quantityEdit->clear();
    room = target;
    show();
    totalEdit->setFocus();
    activateWindow();
}

// Reached by the button and by Enter in the quantity field. An empty field or a missing room ends
// it silently, a total that is too small gives a message, and only an accepted request closes the
// dialog. The last argument of the request is 1 for the whole site and 0 for this room.
void Dialog_RedPacket::CheckAndSend()
{
    const QString totalText = totalEdit->text().trimmed();
    const QString quantityText = quantityEdit->text().trimmed();
    if (totalText.isEmpty() || quantityText.isEmpty() || !room)
        return;
    const int total = totalText.toInt();
    const int quantity = quantityText.toInt();
    // 49999 is refused with the message, 50000 goes through.
    if (total < kMinTotal) {
        inform(GetText(QStringLiteral("redpacket_limit_total")));
        return;
    }
    // Refused (the room's connection is down, its tip says so): the entries stay.
    if (room->Request_SendRedPacket(total, quantity, siteButton->isChecked() ? 1 : 0))
        close();
}

void Dialog_RedPacket::paintEvent(QPaintEvent*)
{
    PaintBackground(this, background);
}

void Dialog_RedPacket::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && event->pos().y() < kDragHeight) {
        dragging = true;
        // Where in the window the pointer took hold. With the window at (500, 300) and the press
        // at (510, 310) this is (10, 10); moving the pointer to (530, 320) then puts the window at
        // (520, 310).
        dragOffset = event->globalPos() - frameGeometry().topLeft();
    }
}

void Dialog_RedPacket::mouseMoveEvent(QMouseEvent* event)
{
    // The button state is tested as well, so a drag whose release never arrived does not go on
    // moving the window.
    if (dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPos() - dragOffset);
}

void Dialog_RedPacket::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
}

// ---------------------------------------------------------------- grab

Dialog_Rob_RedPacket::Dialog_Rob_RedPacket(QWidget* parent) : TDialogBase(QString(), parent)
{
    setFixedSize(300, 360);
    SetUpFrame(this, &background, "redPacket_confirm_bg.png", QRect(275, 1, 22, 22));
    title = MakeTitle(this, QRect(70, 80, 200, 30));
    openButton = new SpriteButton(this);
    openButton->setFixedSize(60, 60);
    openButton->SetSprite(Picture("redPacket_confirm_btn.png"));
    // The sprite holds four frames of 60 by 60 pixels, one below the other.
    openButton->SetSpriteRects(QRect(0, 0, 60, 60), QRect(0, 60, 60, 60), QRect(0, 120, 60, 60),
                               QRect(0, 180, 60, 60));
    // Stretches on all four sides keep the open button in the middle. The title and the close
    // button are placed by hand and are not part of this layout.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(openButton);
    row->addStretch();
    column->addStretch();
    column->addLayout(row);
    column->addStretch();
    // Reads token and room at the time of the click, so it acts on the packet ShowPacket was given
    // last. A refused request leaves the dialog open for another try.
    connect(openButton, &QPushButton::clicked, this, [this] {
        if (!room)
            return;
        if (room->Request_RobRedPacket(token))
            close();
    });
}

// One dialog serves many packets: a new call replaces the token, room and title of the one before,
// even if that is still on show.
void Dialog_Rob_RedPacket::ShowPacket(int packet, RoomActions* target, QString nickname, int userid)
{
    token = packet;
    room = target;
    show();
    SetPacketTitle(title, nickname, userid);
}

void Dialog_Rob_RedPacket::paintEvent(QPaintEvent*)
{
    PaintBackground(this, background);
}

// ---------------------------------------------------------------- list

Dialog_List_RedPacket::Dialog_List_RedPacket(QWidget* parent) : TDialogBase(QString(), parent)
{
    setFixedSize(300, 360);
    SetUpFrame(this, &background, "redPacket_list.png", QRect(275, 1, 22, 22));
    title = MakeTitle(this, QRect(70, 40, 200, 30));
    // Column 0 holds "nickname(id)", column 1 the amount.
    model = new QStandardItemModel(0, 2, this);
    table = new QTableView(this);
    table->setModel(model);
    table->setFixedWidth(260);
    table->setFrameShape(QFrame::NoFrame);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Minimum and default are both 22 pixels, the row height the style sheet names too.
    table->verticalHeader()->setMinimumSectionSize(22);
    table->verticalHeader()->setDefaultSectionSize(22);
    // The view does not take ownership of a delegate; the parent given here frees it.
    table->setItemDelegate(new QStyledItemDelegate(table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFocusPolicy(Qt::NoFocus);
    table->setShowGrid(false);
    table->setStyleSheet(
        QStringLiteral("QTableView::item:selected{background:#FFE5E5;color:black;}QTableView::item{height:22px;}"));
    auto* column = new QVBoxLayout(this);
    // The top margin of 80 keeps the table below the title, which ends at y 70.
    column->setContentsMargins(20, 80, 20, 20);
    column->setSpacing(0);
    column->addWidget(table);
}

// Rows appear in the order of the results, with none left from the last packet; an empty result
// shows an empty table.
void Dialog_List_RedPacket::ShowList(QString nickname, int userid, std::vector<RedPacketRobber> results)
{
    model->removeRows(0, model->rowCount());
    SetPacketTitle(title, nickname, userid);
    const int self = TDataWork::GetInstance()->GetUserId();
    for (const RedPacketRobber& r : results) {
        // Both values are filled in by one arg() call. Chained calls would let a nickname
        // containing "%2" swallow the id.
        auto* who = new QStandardItem(
            QStringLiteral("%1(%2)").arg(QString::fromStdString(r.Nickname()), QString::number(r.userid)));
        auto* amount = new QStandardItem(QString::number(r.amount));
        // The user's own row stands out in red.
        if (r.userid == self) {
            who->setForeground(Qt::red);
            amount->setForeground(Qt::red);
        }
        // The model takes ownership of both items.
        model->appendRow({who, amount});
    }
    show();
}

void Dialog_List_RedPacket::paintEvent(QPaintEvent*)
{
    PaintBackground(this, background);
}
