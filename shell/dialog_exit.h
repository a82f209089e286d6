#pragma once
// dialog_exit: the small chooser behind the main window's close button:
// switch room, leave the system or leave the room. It reports the choice by
// name and closes; the main window acts on it. GUI thread only.

#include "ui/uimanage.h"

#include <QDialog>

#include <vector>

class QPushButton;
class SpriteButton;

class dialog_exit : public QDialog {
    Q_OBJECT
public:
    // mode 0: opened on the hall page, 1: on a room page.
    dialog_exit(int mode, QWidget* parent = nullptr);

    QPushButton* AddButton(const QString& name, const QString& text, const QString& normal, const QString& hover);
    const std::vector<SpriteButton*>& Buttons() const { return buttons; }
    uimanage& Form() { return form; }

signals:
    void button_click(QString name);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int mode;
    std::vector<SpriteButton*> buttons;
    bool dragging = false;
    int dragX = 0;
    int dragY = 0;
    uimanage form;
};
