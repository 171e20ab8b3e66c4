#include "Orvane/favicons/WebEngineWebView.h"

#include <QAuthenticator>
#include <QVBoxLayout>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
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
// Answers everything that would open a window, at once and without one (see the header).
class PreviewPage final : public QWebEnginePage {
public:
    PreviewPage(QWebEngineProfile* profile, WebEngineWebView::Refused refused, QObject* parent)
        : QWebEnginePage(profile, parent)
        , refused_(std::move(refused)) {
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, Feature feature) {
                    setFeaturePermission(origin, feature, PermissionDeniedByUser);
                    refuse(QStringLiteral("permission"));
                });
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [this](QWebEngineFullScreenRequest request) {
                    request.reject();
                    refuse(QStringLiteral("fullscreen"));
                });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
                [this](QWebEngineFileSystemAccessRequest request) {
                    request.reject();
                    refuse(QStringLiteral("file"));
                });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
                [this](QWebEngineRegisterProtocolHandlerRequest request) {
                    request.reject();
                    refuse(QStringLiteral("protocol"));
                });
        // no authenticator given: the request is cancelled
        connect(this, &QWebEnginePage::authenticationRequired, this,
                [this](const QUrl&, QAuthenticator* authenticator) {
                    *authenticator = QAuthenticator();
                    refuse(QStringLiteral("credentials"));
                });
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
                [this](const QUrl&, QAuthenticator* authenticator, const QString&) {
                    *authenticator = QAuthenticator();
                    refuse(QStringLiteral("credentials"));
                });
        connect(this, &QWebEnginePage::printRequested, this,
                [this] { refuse(QStringLiteral("print")); });
    }

protected:
    void javaScriptAlert(const QUrl&, const QString&) override { refuse(QStringLiteral("alert")); }
    bool javaScriptConfirm(const QUrl&, const QString&) override {
        // also the "leave this page?" question of beforeunload
        refuse(QStringLiteral("confirm"));
        return false;
    }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        refuse(QStringLiteral("prompt"));
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
    QWebEnginePage* createWindow(WebWindowType) override {
        refuse(QStringLiteral("window"));
        return nullptr;
    }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
        refuse(QStringLiteral("file"));
        return {};
    }

private:
    void refuse(const QString& what) {
        if (refused_)
            refused_(what);
    }
    WebEngineWebView::Refused refused_;
};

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
                                   std::chrono::milliseconds loadTimeLimit, QWidget* parent,
                                   Refused refused)
    : WebView(parent) {
    // a preview is looked at, never used: no clicks, scrolling or keys, and no focus taken
    // from the panel's search field
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setEnabled(false);

    view_ = new QWebEngineView(this);
    refused_ = std::move(refused);
    page_ = new PreviewPage(
        profile,
        [this](const QString& what) {
            if (refused_)
                refused_(what);
        },
        view_);
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    // window.open() answers null: a preview has no room for another page
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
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
