#pragma once
// UIButton: a picture button (normal and hover pictures) that reports a left
// press with its object name. GUI thread only.

#include <QPixmap>
#include <QString>
#include <QWidget>

class UIButton : public QWidget {
    Q_OBJECT
public:
    explicit UIButton(QWidget* parent = nullptr);

    // Store both paths and load the normal picture (no repaint is requested).
    void SetImages(const QString& normal, const QString& hover);
    void SetNormalImage(const QString& path);
    void SetHoverImage(const QString& path);

    // The picture drawn now (null when its file is missing).
    const QPixmap& Picture() const { return picture; }

signals:
    void buttonclicked(QObject* pSender, QString name);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString normalPath;
    QString hoverPath;
    QPixmap picture;
};
