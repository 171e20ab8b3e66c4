#pragma once

#include "Orvane/platform/devtools/DevToolsConnection.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

// A real headless Debian Chromium with its own temporary profile and DevTools on 127.0.0.1
// (port 0: the browser picks one and writes it to the profile's DevToolsActivePort). Stopped by
// its PID when destroyed.
class ChromiumProcess {
public:
    // `remoteDebugging` false starts it without a DevTools endpoint; `extraArguments` are
    // added to the command line; `headless` false shows its windows on $DISPLAY.
    explicit ChromiumProcess(bool remoteDebugging = true, QStringList extraArguments = {},
                             bool headless = true);
    ~ChromiumProcess();

    // Starts the browser; false with the reason in `error()` when it does not come up.
    bool start();
    void kill();
    qint64 pid() const { return process_.processId(); }
    QString profileDir() const { return profile_.path(); }
    QString error() const { return error_; }

    // A test-side connection to the browser (to set tabs up and look at them).
    DevToolsConnection& devTools() { return *devTools_; }
    QUrl devToolsUrl() const { return devTools_->url(); }
    // Opens a tab (in a new window when asked) and returns its page's target id.
    QString openTab(const QString& url, bool newWindow = false);
    // Navigates the tab of that page elsewhere and waits until a tab shows `expectedTitle`.
    bool navigate(const QString& pageTargetId, const QString& url, const QString& expectedTitle);
    QJsonArray tabTargets();

private:
    bool waitForFirstWindow();

    QTemporaryDir profile_;
    QProcess process_;
    bool remoteDebugging_;
    bool headless_;
    QStringList extraArguments_;
    std::unique_ptr<DevToolsConnection> devTools_;
    QString error_;
};

// A page with this title, without touching the network.
QString pageWithTitle(const QString& title);
