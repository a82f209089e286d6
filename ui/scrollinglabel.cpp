/*
 * Shifts a child label left on each timer tick and returns it to the right edge once it is out of
 * sight; paintEvent draws only the strip behind it.
 */
#include "ui/scrollinglabel.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>

ScrollingLabel::ScrollingLabel(QWidget* parent)
    : QWidget(parent)
    , label(new QLabel(this))
    , timer(new QTimer(this))
{
    label->setFont(QFont(QStringLiteral("Microsoft YaHei"), fontSize));
    // The line carries nicknames: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    timer->setInterval(200);
    connect(timer, &QTimer::timeout, this, &ScrollingLabel::updateScrollPosition);
    timer->start();
    setFixedHeight(30);
}

QString ScrollingLabel::text() const
{
    return label->text();
}

void ScrollingLabel::setText(const QString& value)
{
    label->setText(value);
    // No layout sizes the label, and its width decides when the text has scrolled out.
    label->adjustSize();
}

void ScrollingLabel::setSpeed(int intervalMs)
{
    // An interval of 0 would make the timer fire on every turn of the event loop.
    if (intervalMs > 0)
        timer->setInterval(intervalMs);
}

void ScrollingLabel::updateScrollPosition()
{
    x -= step;
    // In a 200-wide strip a 100-wide label runs 199, 191 and so on to -97; the next step gives
    // -105, so it restarts at 199.
    if (x <= -label->width())
        x = width() - 1;
    label->move(x, (height() - label->height()) / 2);
}

void ScrollingLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize restarts the scroll at the new right edge.
    x = width() - 1;
    label->move(x, (height() - label->height()) / 2);
}

void ScrollingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 40));
    painter.drawRoundedRect(rect(), 4, 4);
}
