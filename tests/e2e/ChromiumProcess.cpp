#include "ChromiumProcess.h"

#include "ProcessView.h"
#include "SessionBus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QThread>
#include <QUrl>

namespace {
ChromiumProcess::Options optionsOf(bool remoteDebugging, QStringList extraArguments,
                                   bool headless) {
    ChromiumProcess::Options options;
    options.remoteDebugging = remoteDebugging ? ChromiumProcess::RemoteDebugging::commandLine
                                              : ChromiumProcess::RemoteDebugging::off;
    options.extraArguments = std::move(extraArguments);
    options.headless = headless;
    return options;
}
} // namespace

ChromiumProcess::ChromiumProcess(bool remoteDebugging, QStringList extraArguments, bool headless)
    : ChromiumProcess(optionsOf(remoteDebugging, std::move(extraArguments), headless)) {}

ChromiumProcess::ChromiumProcess(Options options)
    : options_(std::move(options))
    , profile_(QDir::tempPath() + QStringLiteral("/orvane chromium-XXXXXX")) {}

ChromiumProcess::~ChromiumProcess() {
    kill();
}

QStringList ChromiumProcess::arguments() const {
    const QString profile = "--user-data-dir=" + profile_.path();
    if (options_.asReadmeSays)
        return {"--no-sandbox", "--remote-debugging-port=0", profile};
    QStringList arguments{"--no-sandbox",
                          profile,
                          "--disable-gpu",
                          "--disable-quic",
                          "--no-first-run",
                          "--disable-background-networking",
                          "--disable-component-update",
                          "--disable-sync",
                          "--disable-dev-shm-usage", // containers often have a tiny /dev/shm
                          options_.startPage};
    if (options_.headless)
        arguments.prepend("--headless");
    if (options_.remoteDebugging == RemoteDebugging::commandLine)
        arguments.prepend("--remote-debugging-port=0");
    return options_.extraArguments + arguments;
}

bool ChromiumProcess::start() {
    if (options_.remoteDebugging == RemoteDebugging::fromSettings) {
        // what chrome://inspect/#remote-debugging writes when the user turns it on
        QFile localState(profile_.filePath("Local State"));
        if (!localState.open(QIODevice::WriteOnly) ||
            localState.write(R"({"devtools":{"remote_debugging":{"user-enabled":true}}})") < 0) {
            error_ = "cannot write the profile's Local State";
            return false;
        }
    }
    std::optional<QProcessEnvironment> onBus = SessionBus::environment();
    if (!onBus) {
        error_ = "no D-Bus session bus for the browser (dbus-daemon did not start)";
        return false;
    }
    QProcessEnvironment& environment = *onBus;
    process_.setProcessEnvironment(environment);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(QStringLiteral("/usr/bin/chromium"), arguments());
    if (!process_.waitForStarted(10000)) {
        error_ = "chromium did not start: " + process_.errorString();
        return false;
    }
    ProcessView::ofThisTest().show(pid());
    if (options_.remoteDebugging == RemoteDebugging::off)
        return true;
    if (!waitForEndpointFile())
        return false;
    if (options_.remoteDebugging == RemoteDebugging::fromSettings)
        return true; // a connection of the test's would be asked about too
    devTools_ = std::make_unique<DevToolsConnection>(endpointUrl_);
    if (!devTools_->ensureOpen(10000, &error_))
        return false;
    return waitForFirstWindow();
}

bool ChromiumProcess::waitForEndpointFile() {
    const QString portFile = profile_.filePath("DevToolsActivePort");
    QDeadlineTimer deadline(30000);
    QStringList lines;
    while (!deadline.hasExpired()) {
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly)) {
            lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
            if (lines.size() >= 2)
                break;
        }
        QThread::msleep(50);
    }
    if (lines.size() < 2) {
        error_ = "chromium wrote no DevToolsActivePort";
        return false;
    }
    endpointUrl_ =
        QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(lines[0].trimmed(), lines[1].trimmed()));
    return true;
}

// The port file is written before the start-up window exists; a tab opened in that gap gets a
// window of its own, and the next one lands in the start-up window instead.
bool ChromiumProcess::waitForFirstWindow() {
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const auto targets = devTools_->call("Target.getTargets", {}, 10000);
        if (targets.result) {
            for (const QJsonValue& target : targets.result->value("targetInfos").toArray()) {
                if (target["type"].toString() == "page")
                    return true;
            }
        }
        QThread::msleep(50);
    }
    error_ = "chromium opened no start-up window";
    return false;
}

void ChromiumProcess::kill() {
    devTools_.reset();
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString ChromiumProcess::openTab(const QString& url, bool newWindow) {
    const auto reply =
        devTools_->call("Target.createTarget", {{"url", url}, {"newWindow", newWindow}}, 10000);
    return reply.result ? reply.result->value("targetId").toString() : QString();
}

bool ChromiumProcess::navigate(const QString& pageTargetId, const QString& url,
                               const QString& expectedTitle) {
    const auto attached = devTools_->call("Target.attachToTarget",
                                          {{"targetId", pageTargetId}, {"flatten", true}}, 10000);
    if (!attached.result)
        return false;
    const QString session = attached.result->value("sessionId").toString();
    if (!devTools_->call("Page.navigate", {{"url", url}}, 10000, session).result)
        return false;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        for (const QJsonValue& target : tabTargets()) {
            if (target["title"].toString() == expectedTitle)
                return true;
        }
        QThread::msleep(50);
    }
    return false;
}

QJsonArray ChromiumProcess::tabTargets() {
    const auto reply = devTools_->call(
        "Target.getTargets", {{"filter", QJsonArray{QJsonObject{{"type", "tab"}}}}}, 10000);
    return reply.result ? reply.result->value("targetInfos").toArray() : QJsonArray();
}

QString pageWithTitle(const QString& title) {
    return "data:text/html," + QString::fromUtf8(QUrl::toPercentEncoding(
                                   "<title>" + title + "</title><p>" + title + "</p>"));
}
