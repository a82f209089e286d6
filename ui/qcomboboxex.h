#pragma once
// QComboBoxEx: a combo box that turns Return and Enter into returnPressed().

#include <QComboBox>

class QComboBoxEx : public QComboBox {
    Q_OBJECT
public:
    explicit QComboBoxEx(QWidget* parent = nullptr);

signals:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
