/*
 * Draws a gift as a button with icon and name, and shows a floating card with its picture and
 * price while the pointer is over it. Entering the button looks the gift up, hands it to the card
 * and shows it; leaving hides it. A left press marks the button and emits Itemclicked. Hover and
 * selection are plain flags that paintEvent turns into a background colour.
 */
#include "roomfeatures/imagetextbutton.h"

#include "core/tdatawork.h"
#include "ui/uiimage.h"
#include "ui/uiwidget.h"

#include <QBoxLayout>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {
constexpr int kCardWidth = 200;
constexpr int kCardHeight = 100;
} // namespace

TGiftInfoPanel::TGiftInfoPanel(QWidget* parent) : QWidget(parent)
{
    // A tooltip window of its own, so the card can reach beyond the window the button is in.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    auto* frame = new UIWidget(this);
    frame->setFixedSize(75, 75);
    frame->SetBackgroundColor(QStringLiteral("#FAFAFA"));
    frame->SetBorders(true, true, true, true);
    frame->SetLayout(QStringLiteral("v"));
    frame->SetMargins(4, 4, 4, 4);
    picture = new UIImage();
    picture->setFixedSize(65, 65);
    frame->AddWidget(picture);

    const QString labelStyle = QStringLiteral("font-size: 12px; color: black; border: none;");
    nameLabel = new QLabel(this);
    priceLabel = new QLabel(this);
    for (QLabel* label : {nameLabel, priceLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(labelStyle);
    }
    auto* texts = new QVBoxLayout();
    texts->setSpacing(8);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(nameLabel);
    texts->addWidget(priceLabel);
    texts->addStretch();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(frame);
    row->addLayout(texts);
}

// Shows what SetGift stored, so SetGift has to come first.
void TGiftInfoPanel::ShowGift()
{
    nameLabel->setText(GetText(QStringLiteral("giftname")).arg(QString::fromStdString(info.name)));
    priceLabel->setText(GetText(QStringLiteral("giftprice")).arg(info.price));
    picture->SetMovie(TDataWork::GetInstance()->GetGiftImagePath(info.id, 1));
    show();
}

void TGiftInfoPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(216, 216, 216));
    // The last pixel column and row: a card of 200 by 100 has its border at x 199 and y 99. At
    // width() and height() the lines would fall outside.
    const int r = width() - 1, b = height() - 1;
    painter.drawLine(0, 0, 0, b);
    painter.drawLine(0, 0, r, 0);
    painter.drawLine(r, 0, r, b);
    painter.drawLine(0, b, r, b);
}

ImageTextButton::ImageTextButton(int id, QString giftName, QString path, QWidget* parent)
    : QPushButton(parent), giftId(id), iconPath(std::move(path)), name(std::move(giftName))
{
    icon.load(iconPath);
    // Without a parent nothing else frees the card, so the destructor does.
    card = new TGiftInfoPanel(nullptr);
    // The size is fixed before the first show because enterEvent needs the card's height to place
    // it.
    card->setFixedSize(kCardWidth, kCardHeight);
}

ImageTextButton::~ImageTextButton()
{
    card->hide();
    delete card;
}

void ImageTextButton::SetSelected(bool on)
{
    if (selected == on)
        return;
    selected = on;
    update();
}

void ImageTextButton::enterEvent(QEvent* event)
{
    QPushButton::enterEvent(event);
    hovered = true;
    update();
    // Below and right of the pointer; near the foot of the screen it rises so
    // that it stays whole on the screen.
    const QPoint cursor = QCursor::pos();
    int y = cursor.y() + 20;
    // bottom() is the last usable row, hence the + 1. With bottom 1039 and a card 100 high the
    // limit is 940: a pointer at y 1000 asks for 1020, gets 940, and the card ends exactly on row
    // 1039.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        y = qMin(y, screen->availableGeometry().bottom() + 1 - card->height());
    card->move(cursor.x() + 20, y);
    GiftInfo gift;
    TDataWork::GetInstance()->GetGiftInfo(giftId, &gift);
    card->SetGift(gift);
    card->ShowGift();
}

void ImageTextButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    hovered = false;
    update();
    card->hide();
}

void ImageTextButton::mousePressEvent(QMouseEvent* event)
{
    // Acts on the press, not on the click. Other buttons keep their mark here; clearing them is
    // left to whoever receives the signal.
    if (event->button() == Qt::LeftButton) {
        selected = true;
        emit Itemclicked(this, giftId);
    }
    QPushButton::mousePressEvent(event);
}

void ImageTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Read anew at each paint, so a changed theme colour shows with the next repaint.
    const QString skin = TDataWork::GetInstance()->GetThemeColor();
    hoverColor = QColor(LightenColorName(skin, 0.85));
    QColor background = hovered ? hoverColor : normalColor;
    // Selection wins over hover.
    if (selected)
        background = QColor(LightenColorName(skin, 0.6));
    QPainterPath path;
    path.addRoundedRect(rect(), 8, 8);
    painter.fillPath(path, background);

    const QRect r = rect();
    if (!icon.isNull() && icon.height() > 0) {
        const double ratio = double(icon.width()) / double(icon.height());
        // The lower quarter is kept free of the icon, which keeps its proportions: a button 80
        // high leaves 20 and draws the icon 60 high, so one twice as wide as high becomes 120
        // wide.
        const int c = int(0.25 * r.height());
        const int h = r.height() - c;
        const int w = int(h * ratio);
        painter.drawPixmap(QRect(r.center().x() - w / 2, r.bottom() - h - c, w, h), icon);
    }
    if (!name.isEmpty()) {
        // At height 80 the name's strip is 24 high, a little more than the 20 left free, so the
        // name is drawn after the icon to lie on top.
        const int t = int(0.3 * r.height());
        QFont font = painter.font();
        font.setPointSize(9);
        painter.setFont(font);
        painter.setPen(textColor);
        painter.drawText(QRect(r.left(), r.bottom() - t, r.width(), t), Qt::AlignHCenter | Qt::TextWrapAnywhere,
                         name);
    }
}
