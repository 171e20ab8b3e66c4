#pragma once

#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// A view that wraps one platform web view showing `url`. The engine behind it runs in a helper
// process (PreviewHelper), so this is all the panel ever links of it.
class WebView : public QWidget {
public:
    using QWidget::QWidget;

    // The page requested last; none: a blank page.
    virtual std::optional<QUrl> url() const = 0;
    // The update step of every redraw: an http(s) URL loads unless it is the page already shown
    // or on its way; anything else shows a blank page.
    virtual void setUrl(const std::optional<QUrl>& url) = 0;

    // Called once, later (never inside setUrl), when the view can no longer show a page: the
    // engine behind it crashed, hung or ended. The handler may delete the view only deferred.
    void onUnavailable(std::function<void()> handler) { unavailable_ = std::move(handler); }

    // Only http and https pages are ever loaded (the scheme in any letter case).
    static bool isWebURL(const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return url.isValid() && (scheme == u"http" || scheme == u"https");
    }
    // A tab's URL text as a browser reads it: tolerant of characters browsers leave unescaped
    // ("|", "{", "}", "^" …) and of the scheme's letter case; none unless it is http(s).
    static std::optional<QUrl> webURL(const QString& text) {
        const QUrl url(text.trimmed(), QUrl::TolerantMode);
        return isWebURL(url) ? std::optional(url) : std::nullopt;
    }

protected:
    void reportUnavailable() {
        if (auto handler = std::exchange(unavailable_, {}))
            handler();
    }

private:
    std::function<void()> unavailable_;
};

// What the page preview's engine offers: web views, the engine started on the first one.
class WebViewFactory {
public:
    static constexpr std::chrono::milliseconds defaultLoadTimeLimit{60000};

    virtual ~WebViewFactory() = default;
    // A web view of `size` showing `url`; a load still running after `loadTimeLimit` is stopped.
    // The popup's `background` is what shows where the page draws nothing.
    virtual WebView* makeWebView(const std::optional<QUrl>& url,
                                 std::chrono::milliseconds loadTimeLimit, QSize size,
                                 const QColor& background, QWidget* parent) = 0;
    // A preview is about to be asked for: an engine that takes long to start may start now.
    virtual void prepare() {}
};
