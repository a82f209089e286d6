/*
 * Turns clicked links and redirects into a signal carrying the URL text, in subframes too, since
 * isMainFrame is not consulted for them.
 */
#include "ui/uiwebbase.h"

UIWebBase::UIWebBase(QObject* parent)
    : QWebEnginePage(parent)
{
}

bool UIWebBase::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (type == QWebEnginePage::NavigationTypeLinkClicked || type == QWebEnginePage::NavigationTypeRedirect) {
        emit ResultHerf(url.toString());
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}
