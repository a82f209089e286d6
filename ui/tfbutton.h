#pragma once
// TFButton: a text tab button of a vertical page list; it paints its selected
// look itself and reports selection by object name. GUI thread only.

#include <QColor>
#include <QPushButton>

class TFButton : public QPushButton {
    Q_OBJECT
public:
    explicit TFButton(const QString& text, QWidget* parent = nullptr);

    // Sets the mark and repaints; emits nothing.
    void SetSelected(bool value);
    bool IsSelected() const { return selected; }

signals:
    void Select(QString name);

public slots:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected = false;
    QColor selectedTextColor{QStringLiteral("#FFFFFF")};
};
