#pragma once
// PictureNotifier: tells whoever shows a downloaded picture that its file is
// now complete on disk, so a view that drew a fallback can load the real one.

#include <QObject>
#include <QString>

class PictureNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Emitted on the download worker thread; receivers on the GUI thread get
    // it queued. `path` is the saved file, '/' separators.
    void pictureSaved(QString path);
};
