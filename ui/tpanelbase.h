#pragma once
// TPanelBase: a page built from a named form; its owner finds the page's
// controls through the page's registry and wires them itself. GUI thread only.

#include "ui/uimanage.h"

#include <QWidget>

class TPanelBase : public QWidget {
    Q_OBJECT
public:
    explicit TPanelBase(const QString& formName, QWidget* parent = nullptr);

    uimanage& Registry() { return ui; }

protected:
    uimanage ui;
};
