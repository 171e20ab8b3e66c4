#include "Orvane/favicons/WebEngineWebView.h"

#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

const QString WebEngineWebView::zoomScriptName = QStringLiteral("orvane-preview-zoom");

const QString& WebEngineWebView::zoomScriptSource() {
    static const QString source = QStringLiteral(
        "var meta = document.createElement('meta');\n"
        "meta.name = 'viewport';\n"
        "meta.content = 'width=1280, initial-scale=0.3, maximum-scale=0.3, user-scalable=no';\n"
        "document.getElementsByTagName('head')[0].appendChild(meta);\n"
        "\n"
        "var style = document.createElement('style');\n"
        "style.innerHTML = 'body { zoom: 0.30; }';\n"
        "document.head.appendChild(style);");
    return source;
}

namespace {
QWebEngineScript zoomScript() {
    QWebEngineScript script;
    script.setName(WebEngineWebView::zoomScriptName);
    script.setSourceCode(WebEngineWebView::zoomScriptSource());
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}
} // namespace

WebEngineWebView::WebEngineWebView(QWebEngineProfile* profile,
                                   std::chrono::milliseconds loadTimeLimit, QWidget* parent)
    : WebView(parent) {
    // a preview is looked at, never used: no clicks, scrolling or keys, and no focus taken
    // from the panel's search field
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setEnabled(false);

    view_ = new QWebEngineView(this);
    page_ = new QWebEnginePage(profile, view_);
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    page_->scripts().insert(zoomScript());
    page_->setBackgroundColor(Qt::transparent);
    view_->setPage(page_);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setContextMenuPolicy(Qt::NoContextMenu);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    loadLimit_.setSingleShot(true);
    loadLimit_.setInterval(loadTimeLimit);
    connect(&loadLimit_, &QTimer::timeout, page_,
            [this] { page_->triggerAction(QWebEnginePage::Stop); });
    connect(page_, &QWebEnginePage::loadStarted, &loadLimit_, qOverload<>(&QTimer::start));
    connect(page_, &QWebEnginePage::loadFinished, &loadLimit_, &QTimer::stop);
}

WebEngineWebView::~WebEngineWebView() {
    // the page goes before the view it draws into
    view_->setPage(nullptr);
    delete page_;
}

void WebEngineWebView::setUrl(const std::optional<QUrl>& url) {
    if (url && isWebURL(*url)) {
        // the page shown may have redirected elsewhere: what was asked for counts too
        if (requested_ == url || page_->url() == *url)
            return;
        requested_ = url;
        blankShown_ = false;
        page_->load(*url);
        return;
    }
    requested_.reset();
    if (std::exchange(blankShown_, true))
        return;
    page_->setHtml(QString());
}
