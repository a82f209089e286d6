#pragma once
// GiftDownloadBatch: downloads a list of table pictures (gift, level or car
// icons and effects) one after the other into <base>/<sub>/<file name of the
// URL>, skipping files that are already there, and deletes itself at the end.
// GUI thread only. The creator calls Start right away and never touches it again.

#include <QObject>
#include <QString>

#include <string>
#include <vector>

class HttpManager;

class GiftDownloadBatch : public QObject {
public:
    GiftDownloadBatch(const QString& baseFolder, const QString& subFolder, std::vector<std::string> urls);

    // Starts the batch or goes on with the next URL.
    void Start();

private:
    QString base_;
    QString sub_;
    std::vector<std::string> urls_;
    int next_ = 0;
    HttpManager* current_ = nullptr;
};
