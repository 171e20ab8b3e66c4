#include "Orvane/favicons/WebEnginePlugin.h"

#include "Orvane/favicons/WebEngineWebView.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QWebEngineProfile>

WebView* WebEnginePlugin::makeWebView(const std::optional<QUrl>& url,
                                      std::chrono::milliseconds loadTimeLimit, QWidget* parent) {
    auto* view = new WebEngineWebView(profile(), loadTimeLimit, parent);
    view->setUrl(url);
    return view;
}

QWebEngineProfile* WebEnginePlugin::profile() {
    // off the record, and kept until the application ends: its pages come and go with the popup
    if (!profile_) {
        // the engine describes its start-up at length; QT_LOGGING_RULES still turns it on
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
        profile_ = new QWebEngineProfile(QCoreApplication::instance());
    }
    return profile_;
}
