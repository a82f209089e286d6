#pragma once
// SpriteButton: a flat push button with four state pictures (normal, hover,
// pressed, disabled), cut from one sprite sheet or given as separate pictures,
// with an optional caption under the picture. GUI thread only.

#include <QPixmap>
#include <QPushButton>
#include <QRect>

class SpriteButton : public QPushButton {
    Q_OBJECT
public:
    enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

    explicit SpriteButton(QWidget* parent = nullptr);

    bool SetSprite(const QString& path);
    bool SetImages(const QString& normal, const QString& hover);
    void SetSpriteRects(const QRect& normal, const QRect& hover, const QRect& pressed, const QRect& disabled);
    void SetText(const QString& text);
    QPixmap StatePixmap(int state) const;
    static QPixmap ToGray(const QPixmap& picture);
    void UpdateFixedSize();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap sheet;
    QRect sourceRects[4];
    QPixmap statePictures[4];
    bool hover = false;
    bool pressed = false;
    int captionGap = 3;
};
