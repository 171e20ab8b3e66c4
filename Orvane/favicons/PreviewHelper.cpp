#include "Orvane/favicons/PreviewHelper.h"

#include "Orvane/support/Print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonValue>
#include <QProcess>

#include <unistd.h>
#include <xcb/xcb.h>

namespace {
const QString programName = QStringLiteral("orvane-preview");

int milliseconds(std::chrono::milliseconds duration) {
    return int(std::max<qint64>(duration.count(), 0));
}

// A round trip to the X server: the windows we created are there before another client (the
// helper) is told their ids.
void syncWithDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr)
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}
} // namespace

PreviewHelper::PreviewHelper(QObject* parent)
    : PreviewHelper(Options{}, parent) {}

PreviewHelper::PreviewHelper(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options)) {
    heartbeat_.setInterval(milliseconds(options_.heartbeat));
    connect(&heartbeat_, &QTimer::timeout, this, &PreviewHelper::beat);
    idle_.setSingleShot(true);
    idle_.setInterval(milliseconds(options_.idleLimit));
    connect(&idle_, &QTimer::timeout, this, &PreviewHelper::end);
}

PreviewHelper::~PreviewHelper() {
    for (const QPointer<HelperWebView>& view : std::as_const(views_)) {
        if (view)
            view->helper_ = nullptr;
    }
    if (process_) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(1000); // reaped, not left a zombie
        delete process_;
    }
    delete holder_;
}

PreviewHelper& PreviewHelper::shared() {
    // lives until the process ends, as the panel's previews do
    static auto* helper = new PreviewHelper();
    return *helper;
}

QString PreviewHelper::standardProgram() {
    const QString installed =
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral(ORVANE_HELPER_RELATIVE_DIR "/") + programName);
    if (QFileInfo(installed).isExecutable())
        return installed;
    return QStringLiteral(ORVANE_BUILD_HELPER_DIR "/") + programName;
}

std::optional<QString> PreviewHelper::sandboxNotice(bool isRoot) {
    if (!isRoot)
        return std::nullopt;
    return QStringLiteral("Running as root: the web engine's sandbox is off for page previews");
}

qint64 PreviewHelper::processId() const {
    return process_ ? process_->processId() : 0;
}

WebView* PreviewHelper::makeWebView(const std::optional<QUrl>& url,
                                    std::chrono::milliseconds loadTimeLimit, QSize size,
                                    const QColor& background, QWidget* parent) {
    const qint64 id = nextView_++;
    auto* view = new HelperWebView(*this, id, parent);
    view->setFixedSize(size);
    if (!start()) {
        view->becomeUnavailable();
        return view;
    }
    views_.insert(id, view);
    updateIdleTimer();
    // the window the helper draws into must exist before it is named
    const WId window = view->host_->winId();
    syncWithDisplay();
    send({{QStringLiteral("op"), QStringLiteral("open")},
          {QStringLiteral("view"), id},
          {QStringLiteral("parent"), qint64(window)},
          {QStringLiteral("width"), view->width()},
          {QStringLiteral("height"), view->height()},
          {QStringLiteral("background"), background.name(QColor::HexRgb)},
          {QStringLiteral("limitMs"), qint64(loadTimeLimit.count())}});
    view->setUrl(url);
    return view;
}

void PreviewHelper::prepare() {
    if (start())
        updateIdleTimer();
}

bool PreviewHelper::start() {
    if (process_)
        return true;
    static bool toldWhy = false;
    if (!QFileInfo(options_.program).isExecutable()) {
        if (!std::exchange(toldWhy, true))
            printLine(QStringLiteral("Page previews are unavailable: %1 not found")
                          .arg(options_.program));
        return false;
    }
    static bool toldSandbox = false;
    if (const auto notice = sandboxNotice(geteuid() == 0); notice && !toldSandbox) {
        toldSandbox = true;
        printLine(*notice);
    }
    process_ = new QProcess(this);
    process_->setProgram(options_.program);
    // the helper's own diagnostics go where Orvane's go
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process_, &QProcess::readyReadStandardOutput, this, &PreviewHelper::readAnswers);
    connect(process_, &QProcess::finished, this, &PreviewHelper::processEnded);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(QStringLiteral("it did not start"));
    });
    reader_ = PreviewProtocol::Reader(maxMessageSize);
    isReady_ = false;
    lastAnswer_.start();
    process_->start(QIODevice::ReadWrite);
    heartbeat_.start();
    return process_ != nullptr; // a start that failed at once has ended it already
}

void PreviewHelper::send(const QJsonObject& message) {
    if (process_)
        process_->write(PreviewProtocol::message(message));
}

void PreviewHelper::readAnswers() {
    if (!process_)
        return;
    const QByteArray bytes = process_->readAllStandardOutput();
    lastAnswer_.start();
    for (const QJsonObject& message : reader_.read(bytes)) {
        handle(message);
        if (!process_)
            return;
    }
    if (reader_.overflowed())
        fail(QStringLiteral("it sent a message too long"));
}

void PreviewHelper::handle(const QJsonObject& message) {
    const QString event = message.value(QStringLiteral("event")).toString();
    const qint64 id = message.value(QStringLiteral("view")).toInteger(-1);
    if (event == u"ready") {
        isReady_ = true;
        emit ready();
    } else if (event == u"crashed") {
        // the page's renderer died: that preview is over, the helper serves on
        if (const QPointer<HelperWebView> view = views_.take(id))
            view->becomeUnavailable();
        updateIdleTimer();
    } else if (event == u"closed") {
        delete retiredHosts_.take(id);
    } else if (event == u"refused") {
        emit refused(message.value(QStringLiteral("what")).toString());
    }
}

void PreviewHelper::beat() {
    if (!process_)
        return;
    const auto limit = isReady_ ? options_.answerLimit : options_.startLimit;
    if (lastAnswer_.elapsed() > limit.count()) {
        fail(QStringLiteral("it stopped answering"));
        return;
    }
    if (isReady_)
        send(
            {{QStringLiteral("op"), QStringLiteral("ping")}, {QStringLiteral("seq"), nextPing_++}});
}

void PreviewHelper::end() {
    if (!process_ || !views_.isEmpty())
        return;
    QProcess* process = std::exchange(process_, nullptr);
    heartbeat_.stop();
    idle_.stop();
    process->disconnect(this);
    // the end of its input ends it; one that does not go is killed
    process->closeWriteChannel();
    dropRetiredHosts();
    auto* grace = new QTimer(process);
    grace->setSingleShot(true);
    connect(grace, &QTimer::timeout, process, &QProcess::kill);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    grace->start(milliseconds(options_.answerLimit));
    emit ended();
}

void PreviewHelper::fail(const QString& why) {
    if (!process_)
        return;
    QProcess* process = std::exchange(process_, nullptr);
    heartbeat_.stop();
    idle_.stop();
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
    } else {
        process->deleteLater();
    }
    qInfo("Page preview helper ended: %s", qUtf8Printable(why));
    dropRetiredHosts();
    const auto views = std::exchange(views_, {});
    for (const QPointer<HelperWebView>& view : views) {
        if (view)
            view->becomeUnavailable();
    }
    emit ended();
}

void PreviewHelper::processEnded() {
    fail(QStringLiteral("it exited"));
}

void PreviewHelper::viewGone(qint64 id, QWidget* host) {
    if (!views_.remove(id))
        return; // the helper is gone: nothing draws in the host any more
    if (!holder_) {
        holder_ = new QWidget();
        holder_->winId(); // created, never shown
    }
    // moved, not destroyed: a native window keeps its X window when it changes parents
    host->hide();
    host->setParent(holder_);
    retiredHosts_.insert(id, host);
    send({{QStringLiteral("op"), QStringLiteral("close")}, {QStringLiteral("view"), id}});
    updateIdleTimer();
}

void PreviewHelper::dropRetiredHosts() {
    qDeleteAll(std::exchange(retiredHosts_, {}));
}

void PreviewHelper::updateIdleTimer() {
    if (process_ && views_.isEmpty())
        idle_.start();
    else
        idle_.stop();
}

HelperWebView::HelperWebView(PreviewHelper& helper, qint64 id, QWidget* parent)
    : WebView(parent)
    , helper_(&helper)
    , host_(new QWidget(this))
    , id_(id) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setEnabled(false);
    // a window of our own (the popup's other widgets stay alien) for the helper's to live in
    host_->setAttribute(Qt::WA_NativeWindow);
    host_->setAttribute(Qt::WA_DontCreateNativeAncestors);
    host_->setAttribute(Qt::WA_TransparentForMouseEvents);
    host_->setFocusPolicy(Qt::NoFocus);
}

HelperWebView::~HelperWebView() {
    if (helper_)
        helper_->viewGone(id_, host_);
}

void HelperWebView::setUrl(const std::optional<QUrl>& url) {
    const std::optional<QUrl> web = url && isWebURL(*url) ? url : std::nullopt;
    if (hasRequest_ && web == url_)
        return;
    hasRequest_ = true;
    url_ = web;
    if (!helper_ || !helper_->views_.contains(id_))
        return;
    QJsonObject message{{QStringLiteral("op"), QStringLiteral("load")},
                        {QStringLiteral("view"), id_}};
    if (web)
        message.insert(QStringLiteral("url"), web->toString(QUrl::FullyEncoded));
    helper_->send(message);
}

void HelperWebView::resizeEvent(QResizeEvent* event) {
    WebView::resizeEvent(event);
    host_->setGeometry(rect());
    if (helper_ && helper_->views_.contains(id_))
        helper_->send({{QStringLiteral("op"), QStringLiteral("resize")},
                       {QStringLiteral("view"), id_},
                       {QStringLiteral("width"), width()},
                       {QStringLiteral("height"), height()}});
}

void HelperWebView::becomeUnavailable() {
    helper_ = nullptr;
    // never inside the call that made the view
    QTimer::singleShot(0, this, [this] { reportUnavailable(); });
}
