#pragma once

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

class BiDiConnection;

// A real headless Debian Firefox ESR with its own temporary profile and WebDriver BiDi on
// 127.0.0.1 (port 0: the browser picks one and writes it to the profile's
// WebDriverBiDiServer.json). Stopped by its PID when destroyed.
class FirefoxProcess {
public:
    // `remoteDebugging` false starts it without a BiDi endpoint.
    explicit FirefoxProcess(bool remoteDebugging = true);
    ~FirefoxProcess();

    // Starts the browser; false with the reason in `error()` when it does not come up.
    bool start();
    void kill();
    qint64 pid() const { return process_.processId(); }
    QString profileDir() const { return profile_.path(); }
    QString error() const { return error_; }

private:
    QTemporaryDir profile_;
    QProcess process_;
    bool remoteDebugging_;
    QString error_;
};

// Test-side steps through a session (the browser allows one: tests borrow Orvane's).
namespace FirefoxSteps {
// Opens a page in a new tab (or window) and returns its browsing context once it has loaded.
QString openTab(BiDiConnection& connection, const QString& url, bool newWindow = false);
bool closeTab(BiDiConnection& connection, const QString& context);
// Whether the tab is the selected one of its window (its page is visible).
bool isSelected(BiDiConnection& connection, const QString& context);
QJsonArray topLevelContexts(BiDiConnection& connection);
} // namespace FirefoxSteps
