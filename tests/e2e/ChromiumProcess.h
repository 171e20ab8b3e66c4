#pragma once

#include "Orvane/platform/devtools/DevToolsConnection.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

// A real Debian Chromium with its own temporary profile (its path holds a space), started on
// the test's own D-Bus session bus as a desktop starts it, so it shows its command line as one
// joined title. By default headless with DevTools on 127.0.0.1 (port 0: the browser picks one
// and writes it to the profile's DevToolsActivePort). It joins the test's process view
// (ProcessView::ofThisTest) once started. Stopped by its PID when destroyed.
class ChromiumProcess {
public:
    enum class RemoteDebugging {
        off,
        // --remote-debugging-port=0; the test holds a DevTools connection of its own
        commandLine,
        // turned on from the browser's own settings (chrome://inspect), as for a user's default
        // profile: it listens on 9222 or a free port and asks its user to allow every new
        // connection in a dialog drawn in its window, so the test opens none of its own
        fromSettings,
    };
    struct Options {
        RemoteDebugging remoteDebugging = RemoteDebugging::commandLine;
        QStringList extraArguments;
        bool headless = true;
        // the README's command line and nothing else: `chromium --remote-debugging-port=0
        // --user-data-dir=<dir>` (with --no-sandbox, which Chromium needs under root); shows its
        // windows on $DISPLAY
        bool asReadmeSays = false;
        QString startPage = QStringLiteral("about:blank");
    };

    // `remoteDebugging` false starts it without a DevTools endpoint; `extraArguments` are
    // added to the command line; `headless` false shows its windows on $DISPLAY.
    explicit ChromiumProcess(bool remoteDebugging = true, QStringList extraArguments = {},
                             bool headless = true);
    explicit ChromiumProcess(Options options);
    ~ChromiumProcess();

    // Starts the browser; false with the reason in `error()` when it does not come up.
    bool start();
    void kill();
    // The browser's main process (the launcher script execs it).
    qint64 pid() const { return process_.processId(); }
    QString profileDir() const { return profile_.path(); }
    QString error() const { return error_; }
    // ws://127.0.0.1:<port>/devtools/browser/<id>, as its DevToolsActivePort names it.
    QUrl endpointUrl() const { return endpointUrl_; }

    // A test-side connection to the browser (to set tabs up and look at them).
    DevToolsConnection& devTools() { return *devTools_; }
    QUrl devToolsUrl() const { return devTools_->url(); }
    // Opens a tab (in a new window when asked) and returns its page's target id.
    QString openTab(const QString& url, bool newWindow = false);
    // Navigates the tab of that page elsewhere and waits until a tab shows `expectedTitle`.
    bool navigate(const QString& pageTargetId, const QString& url, const QString& expectedTitle);
    QJsonArray tabTargets();

private:
    QStringList arguments() const;
    bool waitForEndpointFile();
    bool waitForFirstWindow();

    Options options_;
    QTemporaryDir profile_;
    QProcess process_;
    QUrl endpointUrl_;
    std::unique_ptr<DevToolsConnection> devTools_;
    QString error_;
};

// A page with this title, without touching the network.
QString pageWithTitle(const QString& title);
