/*
 * Draws a small bar meter from an audio spectrum. SoundFrame thins and compresses the values, then
 * hands them to its BarChart, which keeps them and repaints at once.
 */
#include "media/soundframe.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

BarChart::BarChart(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(32, 20);
    setStyleSheet(QStringLiteral("QWidget { background: transparent; }"));
}

void BarChart::SetData(const QList<float>& data)
{
    values = data;
    repaint();
}

void BarChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    if (values.isEmpty())
        return;
    // Four values in 40 pixels get slots of 10, each with a bar 7.5 wide that starts 1.25 in. A
    // value of 50 fills half the height.
    const double slot = double(width()) / values.size();
    const double h = height();
    for (int i = 0; i < values.size(); ++i) {
        const double bar = values.at(i) * h / 100.0;
        painter.fillRect(QRectF(i * slot + slot / 8, h - bar, 0.75 * slot, bar), QColor(0, 185, 0));
    }
}

SoundFrame::SoundFrame(QWidget* parent, const QString&) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    chart = new BarChart(this);
    layout->addWidget(chart);
}

void SoundFrame::SetSpectrum(const QList<float>& spectrum)
{
    QList<float> kept;
    // Only even positions are used. Above 10 the logarithm takes over, so 100 becomes 20, and the
    // curve has no jump because 10 maps to 10.
    for (int i = 0; i < spectrum.size(); i += 2) {
        float v = spectrum.at(i);
        // The engine's values are band powers; a broken one must not draw a bar.
        if (std::isnan(v) || v < 0)
            v = 0;
        else if (v > 10)
            v = 10 * std::log10(v);
        kept.append(v);
    }
    chart->SetData(kept);
}
