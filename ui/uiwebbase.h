#pragma once
// UIWebBase: the system's web page. Link clicks and redirects are refused and
// announced through ResultHerf; every other navigation proceeds. GUI thread only.

#include <QWebEnginePage>

class UIWebBase : public QWebEnginePage {
    Q_OBJECT
public:
    explicit UIWebBase(QObject* parent = nullptr);

signals:
    void ResultHerf(QString str);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};
