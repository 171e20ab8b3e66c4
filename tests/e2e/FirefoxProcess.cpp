#include "FirefoxProcess.h"

#include "ProcessView.h"
#include "SessionBus.h"

#include "Orvane/platform/bidi/BiDiConnection.h"

#include <QDeadlineTimer>
#include <QDir>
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
    : FirefoxProcess(Options{remoteDebugging, false}) {}

FirefoxProcess::FirefoxProcess(Options options)
    : options_(options)
    , dir_(QDir::tempPath() + QStringLiteral("/orvane firefox-XXXXXX")) {}

FirefoxProcess::~FirefoxProcess() {
    kill();
}

bool FirefoxProcess::prepareProfile() {
    profileDir_ = dir_.path();
    QFile prefs(dir_.filePath("user.js"));
    if (!prefs.open(QIODevice::WriteOnly) || prefs.write(userPrefs) < 0) {
        error_ = "cannot write the profile's preferences";
        return false;
    }
    return true;
}

// The profile of the home whose lock names the browser: the one it made for itself (under
// ~/.mozilla, or the configuration folder where newer releases put it).
QString FirefoxProcess::findDefaultProfile() const {
    for (const QString& root :
         {dir_.filePath(".mozilla/firefox"), dir_.filePath(".config/mozilla/firefox")}) {
        for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString lock = QFileInfo(root + "/" + name + "/lock").symLinkTarget();
            if (lock.endsWith(QStringLiteral(":+%1").arg(pid())))
                return root + "/" + name;
        }
    }
    return {};
}

bool FirefoxProcess::start() {
    QStringList arguments;
    std::optional<QProcessEnvironment> onBus = SessionBus::environment();
    if (!onBus) {
        error_ = "no D-Bus session bus for the browser (dbus-daemon did not start)";
        return false;
    }
    QProcessEnvironment& environment = *onBus;
    if (options_.asReadmeSays) {
        environment.insert("HOME", dir_.path());
        environment.remove("XDG_CONFIG_HOME");
        arguments << "--remote-debugging-port=0";
    } else {
        if (!prepareProfile())
            return false;
        arguments << "--headless"
                  << "--no-remote"
                  << "--profile" << dir_.path();
        if (options_.remoteDebugging)
            arguments << "--remote-debugging-port"
                      << "0";
        arguments << options_.startPage;
    }
    process_.setProcessEnvironment(environment);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(QStringLiteral("/usr/bin/firefox-esr"), arguments);
    if (!process_.waitForStarted(10000)) {
        error_ = "firefox-esr did not start: " + process_.errorString();
        return false;
    }
    ProcessView::ofThisTest().show(pid());
    // running once its profile is locked; listening once it wrote where
    QDeadlineTimer deadline(60000);
    const auto ready = [&] {
        if (options_.asReadmeSays && profileDir_.isEmpty())
            profileDir_ = findDefaultProfile();
        if (profileDir_.isEmpty())
            return false;
        const QString file = profileDir_ + (options_.remoteDebugging || options_.asReadmeSays
                                                ? "/WebDriverBiDiServer.json"
                                                : "/lock");
        return QFileInfo(file).isSymLink() || QFile::exists(file);
    };
    while (!deadline.hasExpired() && !ready())
        QThread::msleep(50);
    if (deadline.hasExpired()) {
        error_ = "firefox-esr did not come up in " + dir_.path();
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
