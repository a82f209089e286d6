#pragma once
// FramDialog: a TDialogBase that resizes from a thin band along each edge and
// corner and moves when pressed anywhere else. GUI thread only.

#include "ui/tdialogbase.h"

#include <QCursor>

class FramDialog : public TDialogBase {
    Q_OBJECT
public:
    enum Region { None = 0, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

    explicit FramDialog(const QString& formName, QWidget* parent = nullptr);

    // Region under a point in dialog coordinates.
    int HitTest(const QPoint& pos) const;
    int CurrentRegion() const { return region; }
    bool IsResizing() const { return resizing; }
    bool IsMoving() const { return moving; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetRegionCursor(int value);

    int region = None;
    int lastX = 0;
    int lastY = 0;
    bool resizing = false;
    bool moving = false;
    QCursor savedCursor;
};
