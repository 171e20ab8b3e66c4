#pragma once

#include "Orvane/favicons/WebView.h"

#include <QTimer>

#include <functional>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// The web view over Qt WebEngine (in the preview helper, never in Orvane): JavaScript on, the zoom
// script injected once the document is parsed (main frame only), no background of its own, no
// interaction. A redraw with the URL already shown or on its way never reloads, also when the
// page redirected elsewhere.
// Nothing a page asks for opens a window: JavaScript dialogs (alert, confirm, prompt,
// beforeunload) are answered at once (confirm and prompt with "cancel"), print requests, new
// windows, file choosers, full screen, permissions and credentials are refused; each refusal is
// reported to `refused` by its kind. A dialog that ran its own event loop inside the view would let
// the view be deleted under it.
class WebEngineWebView final : public WebView {
public:
    using Refused = std::function<void(const QString& what)>;

    // Lays a desktop-width page out at a fixed small scale, so a whole page fits a thumbnail.
    static const QString& zoomScriptSource();
    static const QString zoomScriptName;

    WebEngineWebView(QWebEngineProfile* profile, std::chrono::milliseconds loadTimeLimit,
                     QWidget* parent = nullptr, Refused refused = {});
    ~WebEngineWebView() override;

    // For a view made ahead of its use (the helper's spare one).
    void setLoadTimeLimit(std::chrono::milliseconds limit) { loadLimit_.setInterval(limit); }
    void setRefusedHandler(Refused refused) { refused_ = std::move(refused); }

    std::optional<QUrl> url() const override { return requested_; }
    void setUrl(const std::optional<QUrl>& url) override;

    QWebEnginePage* page() const { return page_; }

private:
    QWebEngineView* view_ = nullptr;
    QWebEnginePage* page_ = nullptr;
    QTimer loadLimit_;
    Refused refused_;
    std::optional<QUrl> requested_;
    bool blankShown_ = false;
};
