#pragma once
// UIImage: a label that shows a picture stretched over itself or, in circle
// mode, cut to a centred circle with a white ring; it can also play an animated
// picture. Built without a parent; its creator attaches it. GUI thread only.

#include <QImage>
#include <QLabel>
#include <QPixmap>

class QMovie;

class UIImage : public QLabel {
    Q_OBJECT
public:
    UIImage();

    // An empty or missing file leaves no picture (the widget stays blank).
    void SetImage(const QString& path);
    void SetMovie(const QString& path);
    void SetCircle(bool on);
    bool IsCircle() const { return circle; }
    QString ImagePath() const { return path; }
    const QPixmap& Picture() const { return picture; }
    QMovie* Movie() const { return movie; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMovie* movie = nullptr;
    QString path;
    QPixmap picture;
    QImage image;
    bool circle = false;
};

// Shows a picture in a label at the label's size (78 x 78 while it has none),
// the aspect ratio kept, smoothly; a form picture of a UIImage is cleared so
// it is not painted under the new one.
void ShowScaledPicture(QLabel* label, const QPixmap& picture);

// What a picture label shows (the form picture of a UIImage and its pixmap),
// to be shown in it again: a picked picture shown while it goes up is taken
// back when the upload fails.
struct ShownPicture {
    QString formImage;
    QPixmap pixmap;
    bool taken = false;

    static ShownPicture Of(const QLabel* label);
    void ShowIn(QLabel* label) const; // nothing when none was taken
};
