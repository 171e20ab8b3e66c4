#include "FirefoxProcess.h"

#include "Orvane/platform/bidi/BiDiConnection.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <qcoro/qcorotask.h>

namespace {
// Keeps the browser quiet and quick in a fresh profile.
const char* const userPrefs = R"(
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("app.update.checkInstallTime", false);
)";

BiDiReply send(BiDiConnection& connection, const QString& method, const QJsonObject& params) {
    return QCoro::waitFor(connection.call(method, params, QDeadlineTimer(20000)));
}
} // namespace

FirefoxProcess::FirefoxProcess(bool remoteDebugging)
    : remoteDebugging_(remoteDebugging) {}

FirefoxProcess::~FirefoxProcess() {
    kill();
}

bool FirefoxProcess::start() {
    QFile prefs(profile_.filePath("user.js"));
    if (!prefs.open(QIODevice::WriteOnly) || prefs.write(userPrefs) < 0) {
        error_ = "cannot write the profile's preferences";
        return false;
    }
    prefs.close();
    QStringList arguments{"--headless", "--no-remote", "--profile", profile_.path()};
    if (remoteDebugging_)
        arguments << "--remote-debugging-port"
                  << "0";
    arguments << "about:blank";
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(QStringLiteral("/usr/bin/firefox-esr"), arguments);
    if (!process_.waitForStarted(10000)) {
        error_ = "firefox-esr did not start: " + process_.errorString();
        return false;
    }
    // running once its profile is locked; listening once it wrote where
    const QString ready = profile_.filePath(remoteDebugging_ ? "WebDriverBiDiServer.json" : "lock");
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && !QFileInfo(ready).isSymLink() && !QFile::exists(ready))
        QThread::msleep(50);
    if (deadline.hasExpired()) {
        error_ = "firefox-esr did not come up: no " + ready;
        return false;
    }
    return true;
}

void FirefoxProcess::kill() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

namespace FirefoxSteps {

QString openTab(BiDiConnection& connection, const QString& url, bool newWindow) {
    const BiDiReply created =
        send(connection, "browsingContext.create",
             {{"type", newWindow ? "window" : "tab"}, {"background", !newWindow}});
    if (!created.result)
        return {};
    const QString context = created.result->value("context").toString();
    const BiDiReply loaded = send(connection, "browsingContext.navigate",
                                  {{"context", context}, {"url", url}, {"wait", "complete"}});
    return loaded.result ? context : QString();
}

bool closeTab(BiDiConnection& connection, const QString& context) {
    return send(connection, "browsingContext.close", {{"context", context}}).result.has_value();
}

bool isSelected(BiDiConnection& connection, const QString& context) {
    const BiDiReply state = send(connection, "script.evaluate",
                                 {{"expression", "document.visibilityState"},
                                  {"target", QJsonObject{{"context", context}, {"sandbox", "t"}}},
                                  {"awaitPromise", false}});
    return state.result && (*state.result)["result"]["value"].toString() == "visible";
}

QJsonArray topLevelContexts(BiDiConnection& connection) {
    const BiDiReply tree = send(connection, "browsingContext.getTree", {{"maxDepth", 0}});
    return tree.result ? tree.result->value("contexts").toArray() : QJsonArray();
}

} // namespace FirefoxSteps
