#pragma once
// dialog_skin: the colour theme picker. A grid of theme thumbnails; a double
// click makes that theme current, tells the main window (event 705, which
// repaints the hall and every room) and keeps the choice in config.ini.
// Made on each press of the hall's "btn_skin" and freed when closed.
// GUI thread only.

#include "ui/tdialogbase.h"

#include <QList>
#include <QPixmap>
#include <QWidget>

class UIThemeButton : public QWidget {
    Q_OBJECT
public:
    UIThemeButton(int index, const QPixmap& thumbnail, QWidget* parent);

    int Index() const { return index; }
    bool Hovered() const { return hovered; }

signals:
    void Select(int index);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int index;
    QPixmap thumbnail;
    bool hovered = false;
};

class dialog_skin : public TDialogBase {
    Q_OBJECT
public:
    explicit dialog_skin(QWidget* parent = nullptr);

    const QList<UIThemeButton*>& Buttons() const { return buttons; }

    // Places the theme cells on a panel of the given width: row 0 holds 4
    // cells of (width - 5) / 4, later rows 8 cells of (width - 9) / 8.
    static QList<QRect> GridCells(int width, int count);

public slots:
    void OnSelect(int index);

private:
    void BuildThemeGrid();

    QList<UIThemeButton*> buttons;
};
