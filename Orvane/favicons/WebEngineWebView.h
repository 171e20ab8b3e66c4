#pragma once

#include "Orvane/favicons/WebView.h"

#include <QTimer>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// The web view over Qt WebEngine: JavaScript on, the zoom script injected once the document is
// parsed (main frame only), no background of its own, no interaction. A redraw with the URL
// already shown or on its way never reloads, also when the page redirected elsewhere.
class WebEngineWebView final : public WebView {
public:
    // Lays a desktop-width page out at a fixed small scale, so a whole page fits a thumbnail.
    static const QString& zoomScriptSource();
    static const QString zoomScriptName;

    WebEngineWebView(QWebEngineProfile* profile, std::chrono::milliseconds loadTimeLimit,
                     QWidget* parent = nullptr);
    ~WebEngineWebView() override;

    std::optional<QUrl> url() const override { return requested_; }
    void setUrl(const std::optional<QUrl>& url) override;

    QWebEnginePage* page() const { return page_; }

private:
    QWebEngineView* view_ = nullptr;
    QWebEnginePage* page_ = nullptr;
    QTimer loadLimit_;
    std::optional<QUrl> requested_;
    bool blankShown_ = false;
};
