/*
 * Fills one reusable line with a gift or lottery announcement and moves it through a strip by
 * timer. TPanelRunWay makes the line at the first announcement; its Show methods then call a
 * Layout method, PlaceLine and the timer in that order, because placing reads the size that the
 * layout has just set. Each Layout method clears the line, sets the texts and pictures, and adds
 * the parts it needs in reading order while summing their widths. ScrollStep then moves the
 * finished line and leaves its content alone.
 */
#include "room/tpanelrunway.h"

#include "core/tdatawork.h"
#include "ui/uiimage.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace {
constexpr int kScrollMs = 30;
constexpr int kStep = 2;
const char* const kLabelStyle = "font-family: \"SimHei\", \"黑体\", Arial;\n"
                                "                    font-size: 28px;\n"
                                "                    font-weight: bold;\n"
                                "                    color: %1;";
} // namespace

TRoolRunWay::TRoolRunWay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    for (int i = 0; i < 6; ++i)
        names.append(MakeLabel(QStringLiteral("#FF6801")));
    congrats = MakeLabel(QStringLiteral("#2C2C2C"), QStringLiteral("恭喜"));
    give = MakeLabel(QStringLiteral("#2C2C2C"), GetText(QStringLiteral("giveto")));
    gain = MakeLabel(QStringLiteral("#2C2C2C"), GetText(QStringLiteral("huode")));
    times = MakeLabel(QStringLiteral("#2C2C2C"), QStringLiteral("倍共"));
    coins = MakeLabel(QStringLiteral("#2C2C2C"), QStringLiteral("金币"));
    timeLabel = MakeLabel(QStringLiteral("#ADADAD"));
    timeLabel->setFont(QFont(QStringLiteral("Microsoft YaHei"), 10));
    for (int i = 0; i < 2; ++i) {
        genderImages[i] = new UIImage();
        genderImages[i]->setFixedSize(17, 17);
        levelImages[i] = new UIImage();
        levelImages[i]->setFixedSize(67, 28);
        parts << genderImages[i] << levelImages[i];
    }
    giftImage = new UIImage();
    giftImage->setFixedSize(32, 32);
    parts << giftImage;
    // The pictures were made without a parent, so they get this line as owner here; the labels
    // already have it. Every part starts hidden and outside the box until Add puts it there.
    for (QWidget* part : qAsConst(parts)) {
        if (!part->parent())
            part->setParent(this);
        part->hide();
    }
}

// Appends the label to parts, which is how Clear later reaches it. Plain text keeps a nickname
// containing markup from being rendered as rich text.
QLabel* TRoolRunWay::MakeLabel(const QString& color, const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QString::fromUtf8(kLabelStyle).arg(color));
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->adjustSize();
    parts.append(label);
    return label;
}

// Takes the height from the "恭喜" label even for a gift line, which doesn't show it, so both kinds
// of announcement get the same height.
int TRoolRunWay::BaseHeight() const
{
    return congrats->sizeHint().height();
}

// Takes the parts out of the box but keeps them as children for the next announcement. The width
// must return to 0 here, since Add sums onto it.
void TRoolRunWay::Clear()
{
    for (QWidget* part : qAsConst(parts)) {
        part->hide();
        box->removeWidget(part);
    }
    lineWidth = 0;
}

void TRoolRunWay::Add(QWidget* part)
{
    part->show();
    // A fixed size outlives a change of text, so a reused label is measured again for its new
    // text. Pictures are excluded and keep the size set in the constructor or by SetLevelImage.
    if (auto* label = qobject_cast<QLabel*>(part); label && !qobject_cast<UIImage*>(part))
        label->setFixedSize(label->sizeHint());
    box->addWidget(part);
    // The box has no margins and no spacing, so this sum is the exact width of the line.
    lineWidth += part->width();
}

// Must run before Add, which counts the picture's width. A picture less than 27 pixels high keeps
// its own size, so 50×20 stays 50×20, while 67×28 becomes 61×26. If the file can't be loaded, the
// size of the previous announcement stays.
void TRoolRunWay::SetLevelImage(UIImage* image, const QString& path)
{
    const QPixmap icon(path);
    if (!icon.isNull()) {
        if (icon.height() < 27)
            image->setFixedSize(icon.size());
        else
            image->setFixedSize(61, 26);
    }
    image->SetImage(path);
}

void TRoolRunWay::LayoutGift(const QString& sender, const QString& receiver, const QString& senderLevelIcon,
                             const QString& receiverLevelIcon, int giftId)
{
    Clear();
    TDataWork* dfg = TDataWork::GetInstance();
    SetLevelImage(levelImages[0], senderLevelIcon);
    SetLevelImage(levelImages[1], receiverLevelIcon);
    names[0]->setText(sender);
    names[1]->setText(receiver);
    names[2]->setText(dfg->GetGiftName(giftId));
    giftImage->SetMovie(dfg->GetGiftImagePath(giftId, 1));
    for (QWidget* part : {static_cast<QWidget*>(levelImages[0]), static_cast<QWidget*>(names[0]),
                          static_cast<QWidget*>(give), static_cast<QWidget*>(levelImages[1]),
                          static_cast<QWidget*>(names[1]), static_cast<QWidget*>(names[2]),
                          static_cast<QWidget*>(giftImage)})
        Add(part);
    resize(lineWidth, BaseHeight());
}

void TRoolRunWay::LayoutLottery(const QString& sender, const QString& receiver, int multiple, const QString& total,
                                const QString& time)
{
    Clear();
    names[0]->setText(sender);
    names[1]->setText(receiver);
    names[3]->setText(QString::number(multiple));
    names[5]->setText(total);
    timeLabel->setText(time);
    for (QWidget* part : {static_cast<QWidget*>(congrats), static_cast<QWidget*>(names[0]),
                          static_cast<QWidget*>(give), static_cast<QWidget*>(names[1]), static_cast<QWidget*>(gain),
                          static_cast<QWidget*>(names[3]), static_cast<QWidget*>(times),
                          static_cast<QWidget*>(names[5]), static_cast<QWidget*>(coins),
                          static_cast<QWidget*>(timeLabel)})
        Add(part);
    resize(lineWidth, BaseHeight());
}

TPanelRunWay::TPanelRunWay(QWidget* parent) : QWidget(parent), timer(new QTimer(this))
{
    setFixedHeight(60);
    connect(timer, &QTimer::timeout, this, &TPanelRunWay::ScrollStep);
}

// Creates the line once and keeps it for later announcements. The explicit show() is needed
// because a child added to an already visible parent stays hidden.
void TPanelRunWay::EnsureLine()
{
    if (line)
        return;
    line = new TRoolRunWay(this);
    line->show();
    qDebug() << "start...................";
}

void TPanelRunWay::PlaceLine()
{
    int y = (height() - line->height()) / 2;
    if (y <= 0)
        y = 5;
    line->setGeometry(width(), y, line->width(), line->height());
}

// The two gender icon paths are accepted but not used. A gift arriving while another line is
// moving replaces it and starts again at the right edge, on the timer that is already running.
void TPanelRunWay::ShowGift(QString sender, QString receiver, QString, QString, QString senderLevelIcon,
                            QString receiverLevelIcon, int giftId)
{
    EnsureLine();
    line->LayoutGift(sender, receiver, senderLevelIcon, receiverLevelIcon, giftId);
    PlaceLine();
    // Without a lottery in this room the timer would never run and the
    // line would wait beyond the right edge.
    if (!timer->isActive())
        timer->start(kScrollMs);
}

void TPanelRunWay::ShowLottery(QString sender, QString receiver, int multiple, QString total, QString time)
{
    // Stopped while the line is rebuilt; the start below then gives the new line a full interval
    // before its first step.
    timer->stop();
    qDebug() << "timer is stop...................";
    EnsureLine();
    line->LayoutLottery(sender, receiver, multiple, total, time);
    PlaceLine();
    timer->start(kScrollMs);
}

void TPanelRunWay::ScrollStep()
{
    if (!line)
        return;
    int x = line->x();
    if (x + line->width() < 0)
        x = line->width();
    line->move(x - kStep, (height() - line->height()) / 2);
}

void TPanelRunWay::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    const ThemeInfo theme = TDataWork::GetInstance()->GetTheme(-1);
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), height() - 3), theme.tint30);
    // Drawn second because the two areas share a row: at height 60 the first fill covers rows 0 to
    // 56 and this one rows 56 to 59.
    painter.fillRect(QRect(0, height() - 4, width(), 4), theme.tint60);
}
