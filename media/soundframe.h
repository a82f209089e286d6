#pragma once
// The sound level meter beside a name in the video windows: SoundFrame turns
// a spectrum into bar values and BarChart draws one green bar per value.
// GUI thread only.

#include <QFrame>
#include <QList>
#include <QWidget>

class BarChart : public QWidget {
    Q_OBJECT
public:
    explicit BarChart(QWidget* parent = nullptr);
    void SetData(const QList<float>& values);
    const QList<float>& Data() const { return values; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<float> values;
};

class SoundFrame : public QFrame {
    Q_OBJECT
public:
    SoundFrame(QWidget* parent, const QString& name);
    // Values above 10 become 10*log10(v); negative and NaN values count as 0;
    // every other value is kept, starting with the first.
    void SetSpectrum(const QList<float>& spectrum);
    BarChart* Chart() const { return chart; }

private:
    BarChart* chart = nullptr;
};
