#include "Orvane/favicons/PreviewEngine.h"

#include "Orvane/favicons/WebEngineWebView.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWindow>

#include <cerrno>
#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(lcPreview, "com.orvane.preview", QtWarningMsg)

// The wall clock's milliseconds (within 100 s), for debug lines that line up with Orvane's
// (QT_LOGGING_RULES="com.orvane.preview.debug=true").
qint64 wallClockMs() {
    return QDateTime::currentMSecsSinceEpoch() % 100000;
}
} // namespace

PreviewEngine::PreviewEngine(int inputFd, int outputFd, QObject* parent)
    : QObject(parent)
    , outputFd_(outputFd)
    , input_(new QSocketNotifier(inputFd, QSocketNotifier::Read, this))
    , inputFd_(inputFd) {
    connect(input_, &QSocketNotifier::activated, this, &PreviewEngine::readInput);
    qCDebug(lcPreview) << wallClockMs() << "ms: starting the engine";
    profile(); // the engine starts while Orvane waits for the first page
    qCDebug(lcPreview) << wallClockMs() << "ms: engine started";
    send({{QStringLiteral("event"), QStringLiteral("ready")}});
    makeSpare();
}

PreviewEngine::~PreviewEngine() {
    delete spare_;
    for (const View& view : std::as_const(views_)) {
        delete view.widget.data();
        delete view.parent;
    }
}

QWebEngineProfile* PreviewEngine::profile() {
    // off the record: a preview is a fresh, independent page load
    if (!profile_)
        profile_ = new QWebEngineProfile(this);
    return profile_;
}

void PreviewEngine::readInput() {
    char buffer[65536];
    const ssize_t count = ::read(inputFd_, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        input_->setEnabled(false);
        QCoreApplication::quit(); // Orvane is done with us, or gone
        return;
    }
    for (const QJsonObject& message : reader_.read(QByteArray(buffer, count)))
        handle(message);
    if (reader_.overflowed()) {
        input_->setEnabled(false);
        QCoreApplication::quit();
    }
}

void PreviewEngine::handle(const QJsonObject& message) {
    qCDebug(lcPreview) << wallClockMs() << "ms: message" << message;
    const QString op = message.value(QStringLiteral("op")).toString();
    const qint64 id = message.value(QStringLiteral("view")).toInteger(-1);
    if (op == u"ping") {
        send({{QStringLiteral("event"), QStringLiteral("pong")},
              {QStringLiteral("seq"), message.value(QStringLiteral("seq"))}});
    } else if (op == u"open" && id >= 0 && !views_.contains(id)) {
        open(id, message);
    } else if (op == u"load" && views_.contains(id) && views_.value(id).widget) {
        const QJsonValue url = message.value(QStringLiteral("url"));
        views_.value(id).widget->setUrl(url.isString() ? WebView::webURL(url.toString())
                                                       : std::nullopt);
    } else if (op == u"resize" && views_.contains(id) && views_.value(id).widget) {
        const QSize size(message.value(QStringLiteral("width")).toInt(),
                         message.value(QStringLiteral("height")).toInt());
        if (!size.isEmpty() && size.width() <= maxViewSide && size.height() <= maxViewSide)
            views_.value(id).widget->resize(size);
    } else if (op == u"close" && views_.contains(id)) {
        close(id);
    }
}

WebEngineWebView* PreviewEngine::makeView() {
    auto* widget = new WebEngineWebView(profile(), std::chrono::milliseconds(60000));
    widget->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput);
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
    widget->installEventFilter(this);
    return widget;
}

void PreviewEngine::makeSpare() {
    if (spare_)
        return;
    // a page with its renderer running, so the next preview starts at its page's load
    spare_ = makeView();
    spare_->page()->load(QUrl(QStringLiteral("about:blank")));
}

void PreviewEngine::open(qint64 id, const QJsonObject& message) {
    const auto parentId = WId(message.value(QStringLiteral("parent")).toInteger());
    const QSize size(message.value(QStringLiteral("width")).toInt(),
                     message.value(QStringLiteral("height")).toInt());
    const QColor background =
        QColor::fromString(message.value(QStringLiteral("background")).toString());
    const std::chrono::milliseconds limit(
        message.value(QStringLiteral("limitMs")).toInteger(60000));
    if (parentId == 0 || size.isEmpty() || size.width() > maxViewSide ||
        size.height() > maxViewSide)
        return;

    View view;
    view.parent = QWindow::fromWinId(parentId);
    WebEngineWebView* widget = std::exchange(spare_, nullptr);
    if (!widget)
        widget = makeView();
    view.widget = widget;
    widget->setLoadTimeLimit(limit);
    widget->setRefusedHandler([this, id](const QString& what) {
        send({{QStringLiteral("event"), QStringLiteral("refused")},
              {QStringLiteral("view"), id},
              {QStringLiteral("what"), what}});
    });
    if (background.isValid()) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, background);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
        widget->page()->setBackgroundColor(background);
    }
    connect(widget->page(), &QWebEnginePage::loadStarted, this,
            [id] { qCDebug(lcPreview) << wallClockMs() << "ms: load started" << id; });
    connect(widget->page(), &QWebEnginePage::loadFinished, this, [this, id, widget] {
        qCDebug(lcPreview) << wallClockMs() << "ms: load finished" << id;
        // the next preview's page, made once this one's is in (not the spare's blank one)
        if (widget->url())
            QTimer::singleShot(0, this, &PreviewEngine::makeSpare);
    });
    connect(widget->page(), &QWebEnginePage::renderProcessTerminated, this,
            [this, id](QWebEnginePage::RenderProcessTerminationStatus status) {
                if (status != QWebEnginePage::NormalTerminationStatus)
                    send({{QStringLiteral("event"), QStringLiteral("crashed")},
                          {QStringLiteral("view"), id}});
            });
    // a child of Orvane's window, never a window of its own on the desktop; the view makes its
    // window anew when the engine's drawing surface joins it, and each new one is put back
    widget->setGeometry(QRect(QPoint(0, 0), size));
    views_.insert(id, view);
    widget->winId();
    embed(*widget, view.parent);
    widget->show();
}

void PreviewEngine::embed(QWidget& widget, QWindow* parent) {
    QWindow* window = widget.windowHandle();
    if (!window || window->parent() == parent)
        return;
    qCDebug(lcPreview) << "embedding" << window->winId() << "in" << parent->winId();
    window->setParent(parent);
    window->setPosition(0, 0);
}

bool PreviewEngine::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WinIdChange) {
        for (const View& view : std::as_const(views_)) {
            if (view.widget == watched)
                embed(*view.widget, view.parent);
        }
    }
    return QObject::eventFilter(watched, event);
}

void PreviewEngine::close(qint64 id) {
    const View view = views_.take(id);
    // the foreign window stands for Orvane's (deleting it leaves that window alone); it owns the
    // view's window, so it goes after the view
    if (view.widget) {
        connect(view.widget, &QObject::destroyed, view.parent, &QObject::deleteLater);
        // the engine may still be inside one of the view's own calls: let it return first
        view.widget->hide();
        view.widget->deleteLater();
    } else {
        delete view.parent;
    }
    send({{QStringLiteral("event"), QStringLiteral("closed")}, {QStringLiteral("view"), id}});
}

void PreviewEngine::send(const QJsonObject& message) {
    const QByteArray bytes = PreviewProtocol::message(message);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(outputFd_, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return; // Orvane is gone: its input ends us next
        written += count;
    }
}
