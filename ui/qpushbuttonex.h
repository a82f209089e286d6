#pragma once
// QPushButtonEx: a push button whose look is the shared picture-button style
// sheet filled with its pictures. GUI thread only.

#include <QPushButton>

class QPushButtonEx : public QPushButton {
    Q_OBJECT
public:
    explicit QPushButtonEx(QWidget* parent = nullptr);

    // The hover and disabled pictures follow the normal one while still unset.
    void SetNormalImage(const QString& path);
    // The disabled picture follows the hover one while still unset.
    void SetHoverImage(const QString& path);

private:
    void ApplyStyle();

    QString normalPath;
    QString hoverPath;
    QString disabledPath;
};
