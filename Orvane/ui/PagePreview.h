#pragma once

#include "Orvane/model/BrowserTab.h"
#include "Orvane/ui/PanelAppearance.h"

#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class WebView;
class WebViewFactory;

// The page preview of one tab: its http(s) page in a web view, or the "Preview unavailable"
// notice for every other URL (local files, browser pages, empty), which never starts the engine,
// and for the rest of a presentation whose engine failed (crashed or hung: the next presentation
// tries a new one). Both sit in a 360 × 225 frame with 8 points of padding.
class PagePreview final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize frameSize{360, 225};
    static constexpr int padding = 8;

    // The web engine, started on the first web page shown; none: there is no engine.
    using EngineSource = std::function<WebViewFactory*()>;

    PagePreview(EngineSource engine, std::chrono::milliseconds loadTimeLimit,
                const PanelAppearance& appearance, QWidget* parent = nullptr);

    // The redraw step: the same page again changes nothing; another web page loads in the same
    // web view; a change between a web page and the notice swaps the content.
    void setTab(const BrowserTab& tab);
    // The notice is drawn in the panel's colours: a new appearance mode redraws it.
    void setAppearance(const PanelAppearance& appearance);

    WebView* webView() const { return webView_; }
    bool showsUnavailableNotice() const { return notice_ != nullptr; }

    static EngineSource standardEngine();
    // What shows around the page and where the page draws nothing: the popup's own fill.
    static QColor fill(const PanelAppearance& appearance);

private:
    void showWebPage(const QUrl& url);
    void showUnavailableNotice();
    void clear();

    EngineSource engine_;
    std::chrono::milliseconds loadTimeLimit_;
    PanelAppearance appearance_;
    WebView* webView_ = nullptr;
    QWidget* notice_ = nullptr;
    bool engineFailed_ = false;
};
