#pragma once

#include "Orvane/favicons/WebView.h"

#include <QObject>

class QWebEngineProfile;

// The web engine's library as the application loads it on first use. Its one profile keeps
// nothing on disk: a preview is a fresh, independent page load.
class WebEnginePlugin final : public QObject, public WebViewFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OrvaneWebViewFactory_iid)
    Q_INTERFACES(WebViewFactory)
public:
    WebView* makeWebView(const std::optional<QUrl>& url, std::chrono::milliseconds loadTimeLimit,
                         QWidget* parent) override;

private:
    QWebEngineProfile* profile();
    QWebEngineProfile* profile_ = nullptr;
};
