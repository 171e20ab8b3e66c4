#pragma once

#include <QUrl>
#include <QWidget>

#include <chrono>
#include <optional>

// A view that wraps one platform web view showing `url`. The engine behind it lives in a library
// loaded on first use (WebViewLoader), so this is all the panel ever links of it.
class WebView : public QWidget {
public:
    using QWidget::QWidget;

    // The page requested last; none: a blank page.
    virtual std::optional<QUrl> url() const = 0;
    // The update step of every redraw: an http(s) URL loads unless it is the page already shown
    // or on its way; anything else shows a blank page.
    virtual void setUrl(const std::optional<QUrl>& url) = 0;

    // Only http and https pages are ever loaded (the scheme in any letter case).
    static bool isWebURL(const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return url.isValid() && (scheme == u"http" || scheme == u"https");
    }
};

// What the web engine's library offers: web views, the engine started on the first one.
class WebViewFactory {
public:
    static constexpr std::chrono::milliseconds defaultLoadTimeLimit{60000};

    virtual ~WebViewFactory() = default;
    // A web view showing `url`; a load still running after `loadTimeLimit` is stopped.
    virtual WebView* makeWebView(const std::optional<QUrl>& url,
                                 std::chrono::milliseconds loadTimeLimit, QWidget* parent) = 0;
};

#define OrvaneWebViewFactory_iid "com.orvane.WebViewFactory/1"
Q_DECLARE_INTERFACE(WebViewFactory, OrvaneWebViewFactory_iid)
