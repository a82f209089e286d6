/*
 * Loads its pictures once from the skin folder, then paints a number from them on request. ShowWin
 * stores the value and repaints at once, and painting turns the value into decimal text, gets the
 * place of each character from DigitPositions and draws one picture per character.
 */
#include "room/uishowwin.h"

#include "core/tdatawork.h"

#include <QPainter>
#include <QTimer>

namespace {
constexpr int kSize = 232;
constexpr int kShowMs = 500;
constexpr int kDigitsY = 140;
} // namespace

UIShowWin::UIShowWin(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    const QString dir = TDataWork::GetSystemPath() + QStringLiteral("/skin/room/win/");
    background.load(dir + QStringLiteral("rotate.png"));
    banner.load(dir + QStringLiteral("wintherebate.png"));
    timesSign.load(dir + QStringLiteral("times.png"));
    // The position in the list is the digit's value. A picture that fails to load still adds a
    // null entry, so indexes 0 to 9 stay valid.
    for (int i = 0; i < 10; ++i)
        digits.append(QPixmap(dir + QStringLiteral("wincount%1.png").arg(i)));
}

void UIShowWin::ShowWin(int value)
{
    multiple = value;
    show();
    repaint();
    if (!closeTimer) {
        closeTimer = new QTimer(this);
        connect(closeTimer, &QTimer::timeout, this, &QWidget::close);
    }
    // Starting a running timer begins the wait anew: a second win after 300 ms keeps the window up
    // until 800 ms.
    closeTimer->start(kShowMs);
}

QVector<int> UIShowWin::DigitPositions(int* timesX) const
{
    const QString text = QString::number(multiple);
    const int w = digits.at(0).width();
    // Centres digits and sign as one group. With 20 pixel digits, an 18 pixel sign and the value
    // 50, x is 115 - (40 + 18) / 2 = 86, so the digits start at 86 and 106 and the sign at 126.
    int x = rect().center().x() - (w * text.size() + timesSign.width()) / 2;
    QVector<int> positions;
    for (int i = 0; i < text.size(); ++i) {
        positions.append(x);
        x += w;
    }
    if (timesX)
        *timesX = x;
    return positions;
}

void UIShowWin::paintEvent(QPaintEvent*)
{
    if (background.isNull())
        return;
    QPainter painter(this);
    // Source mode replaces the old pixels, alpha included; drawing a transparent colour in
    // SourceOver mode would leave them unchanged.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawPixmap(rect(), background);
    painter.drawPixmap(25, 66, banner);
    const QString text = QString::number(multiple);
    const QSize cell = digits.at(0).size();
    int timesX = 0;
    const QVector<int> positions = DigitPositions(&timesX);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const int digit = c.isDigit() ? c.digitValue() : 0; // a minus sign draws as 0
        painter.drawPixmap(QRect(positions.at(i), kDigitsY, cell.width(), cell.height()), digits.at(digit));
    }
    painter.drawPixmap(QRect(timesX, kDigitsY, 18, 20), timesSign);
}
