#pragma once
// UIWidget: the plain panel of the kit, with an optional box layout, an optional
// background colour and optional one-pixel border lines. GUI thread only.

#include <QColor>
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

class UIWidget : public QWidget {
    Q_OBJECT
public:
    explicit UIWidget(QWidget* parent = nullptr);

    // "v" or "h" (any case): a box layout with no margins and no spacing; null otherwise.
    QBoxLayout* SetLayout(const QString& kind);
    QBoxLayout* GetLayout() const;
    // 1 vertical, 2 horizontal, 0 none.
    int GetLayoutKind() const;
    void AddWidget(QWidget* widget);
    void AddStretch();
    void SetMargins(int left, int top, int right, int bottom);
    void SetSpacing(int spacing);
    void SetBorders(bool left, bool top, bool right, bool bottom);
    void SetBorderColor(const QColor& color);
    void SetBackgroundColor(const QString& colorName);

    QColor BorderColor() const { return borderColor; }
    QColor BackgroundColor() const { return backgroundColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* vlayout = nullptr;
    QHBoxLayout* hlayout = nullptr;
    QColor borderColor{224, 224, 224};
    QColor backgroundColor{Qt::transparent};
    bool bottomLine = false;
    bool rightLine = false;
    bool topLine = false;
    bool leftLine = false;
};
