#pragma once
// dialog_web: the web page window. It shows one page of the platform's web
// server in an embedded view, loaded by GET or by a form POST. Closing only
// hides it; its owner keeps and reuses it. GUI thread only.

#include "ui/framdialog.h"

#include <QPair>
#include <QVector>

class QWebEngineView;
class UIWebBase;

class dialog_web : public FramDialog {
    Q_OBJECT
public:
    using FormPairs = QVector<QPair<QString, QString>>;

    explicit dialog_web(const QString& title, QWidget* parent = nullptr);
    ~dialog_web() override;

    void OpenUrl(const QString& url);
    void PostUrl(const QString& url, const FormPairs& pairs);

    QWebEngineView* View() const { return view; }
    UIWebBase* Page() const { return page; }

    // name=value pairs joined by '&', each side percent-encoded from UTF-8
    // (everything but letters, digits and "-._~").
    static QByteArray FormBody(const FormPairs& pairs);
    // The address as it may be logged: no query, fragment or user information.
    static QString LoggableUrl(const QString& url);

private:
    QWebEngineView* view = nullptr;
    UIWebBase* page = nullptr;
};
