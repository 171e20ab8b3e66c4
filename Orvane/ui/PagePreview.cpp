#include "Orvane/ui/PagePreview.h"

#include "Orvane/favicons/PreviewHelper.h"
#include "Orvane/favicons/WebView.h"
#include "Orvane/ui/Symbols.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int symbolPoints = 22;
constexpr qreal calloutScale = 12.0 / 13.0; // the callout font beside the body font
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
    return []() -> WebViewFactory* { return &PreviewHelper::shared(); };
}

QColor PagePreview::fill(const PanelAppearance& appearance) {
    return appearance.dark ? QColor(40, 40, 44) : QColor(246, 246, 246);
}

void PagePreview::setTab(const BrowserTab& tab) {
    // as a browser reads it: "|", "{", "}" or "^" in a query and "HTTPS" are ordinary
    const std::optional<QUrl> url = WebView::webURL(tab.url);
    if (url && !engineFailed_)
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
    webView_ = factory->makeWebView(url, loadTimeLimit_, frameSize, fill(appearance_), this);
    layout()->addWidget(webView_);
    webView_->onUnavailable([this] {
        // the engine crashed or hung: the notice for the rest of this presentation
        engineFailed_ = true;
        showUnavailableNotice();
    });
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
    // deferred: the call that led here may come from inside the web view
    for (QWidget* widget : {static_cast<QWidget*>(std::exchange(webView_, nullptr)),
                            std::exchange(notice_, nullptr)}) {
        if (widget) {
            widget->hide();
            layout()->removeWidget(widget);
            widget->deleteLater();
        }
    }
}
