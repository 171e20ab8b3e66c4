#include "Orvane/ui/PagePreview.h"

#include "Orvane/favicons/WebView.h"
#include "Orvane/favicons/WebViewLoader.h"
#include "Orvane/support/Print.h"
#include "Orvane/ui/Symbols.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int symbolPoints = 22;
constexpr qreal calloutScale = 12.0 / 13.0; // the callout font beside the body font

std::optional<QUrl> webURL(const BrowserTab& tab) {
    const QUrl url(tab.url, QUrl::StrictMode);
    return WebView::isWebURL(url) ? std::optional(url) : std::nullopt;
}
} // namespace

PagePreview::PagePreview(EngineSource engine, std::chrono::milliseconds loadTimeLimit,
                         const PanelAppearance& appearance, QWidget* parent)
    : QWidget(parent)
    , engine_(std::move(engine))
    , loadTimeLimit_(loadTimeLimit)
    , appearance_(appearance) {
    setFixedSize(frameSize.grownBy(QMargins(padding, padding, padding, padding)));
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
}

PagePreview::EngineSource PagePreview::standardEngine() {
    return [] {
        QString error;
        WebViewFactory* factory = WebViewLoader::factory(&error);
        static bool told = false;
        if (!factory && !std::exchange(told, true))
            printLine(QStringLiteral("Page previews are unavailable: %1").arg(error));
        return factory;
    };
}

void PagePreview::setTab(const BrowserTab& tab) {
    if (const std::optional<QUrl> url = webURL(tab))
        showWebPage(*url);
    else
        showUnavailableNotice();
}

void PagePreview::showWebPage(const QUrl& url) {
    if (webView_) {
        webView_->setUrl(url);
        return;
    }
    WebViewFactory* factory = engine_ ? engine_() : nullptr;
    if (!factory) {
        showUnavailableNotice();
        return;
    }
    clear();
    webView_ = factory->makeWebView(url, loadTimeLimit_, this);
    webView_->setFixedSize(frameSize);
    layout()->addWidget(webView_);
}

void PagePreview::showUnavailableNotice() {
    if (notice_)
        return;
    clear();
    notice_ = new QWidget(this);
    notice_->setFixedSize(frameSize);
    auto* stack = new QVBoxLayout(notice_);
    stack->setSpacing(8);
    stack->addStretch(1);

    auto* symbol = new QLabel(notice_);
    symbol->setPixmap(symbolIcon(Symbol::eyeSlash, symbolPoints, appearance_.secondary)
                          .pixmap(symbolPoints, symbolPoints));
    symbol->setAlignment(Qt::AlignCenter);
    stack->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* text = new QLabel(QStringLiteral("Preview unavailable"), notice_);
    QFont callout = text->font();
    callout.setPointSizeF(callout.pointSizeF() * calloutScale);
    text->setFont(callout);
    QPalette secondary = text->palette();
    secondary.setColor(QPalette::WindowText, appearance_.secondary);
    text->setPalette(secondary);
    text->setAlignment(Qt::AlignCenter);
    stack->addWidget(text, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    layout()->addWidget(notice_);
}

void PagePreview::setAppearance(const PanelAppearance& appearance) {
    const bool redraw = notice_ && (appearance.mode != appearance_.mode ||
                                    appearance.secondary != appearance_.secondary);
    appearance_ = appearance;
    if (redraw) {
        clear();
        showUnavailableNotice();
    }
}

void PagePreview::clear() {
    delete webView_;
    webView_ = nullptr;
    delete notice_;
    notice_ = nullptr;
}
