#pragma once
// UISelectButton: a toggle picture button (normal, hover and selected pictures)
// that reports every toggle. GUI thread only.

#include <QPixmap>
#include <QString>
#include <QWidget>

class UISelectButton : public QWidget {
    Q_OBJECT
public:
    explicit UISelectButton(QWidget* parent = nullptr);

    void SetImages(const QString& normal, const QString& hover, const QString& select);
    void SetNormalImage(const QString& path);
    void SetHoverImage(const QString& path);
    void SetSelectImage(const QString& path);
    // Sets the state from code, without a signal (owners mirror a state they hold).
    void SetSelected(bool selected);
    bool IsSelected() const { return selected; }

signals:
    void ButtonClicked(QObject* pSender, QString str, bool bselect);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected = false;
    QPixmap picture;
    QString normalPath;
    QString hoverPath;
    QString selectPath;
};
