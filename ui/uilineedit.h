#pragma once
// UILIneEdit: a rounded line edit with a 26-pixel picture button at its right end
// that reports the text when clicked or when Return is pressed. Return ends
// here: a dialog around the edit never also presses its default button.
// GUI thread only.

#include <QLineEdit>

class QPushButton;

class UILIneEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit UILIneEdit(QWidget* parent = nullptr);

    void SetButtonImages(const QString& normal, const QString& hover);
    QPushButton* RightButton() const { return rightButton; }

signals:
    void rightButtonClicked(QString text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* rightButton;
};
