#pragma once

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

class BiDiConnection;

// A real Debian Firefox ESR with its own temporary profile (its path holds a space), started on
// the test's own D-Bus session bus as a desktop starts it. By default headless with WebDriver
// BiDi on 127.0.0.1 (port 0: the browser picks one and writes it to the profile's
// WebDriverBiDiServer.json). It joins the test's process view (ProcessView::ofThisTest) once
// started. Stopped by its PID when destroyed.
class FirefoxProcess {
public:
    struct Options {
        bool remoteDebugging = true;
        // the README's command line and nothing else, `firefox-esr --remote-debugging-port=0`,
        // on the default profile of a home of its own (its path holds a space); shows its
        // windows on $DISPLAY
        bool asReadmeSays = false;
        QString startPage = QStringLiteral("about:blank");
    };

    // `remoteDebugging` false starts it without a BiDi endpoint.
    explicit FirefoxProcess(bool remoteDebugging = true);
    explicit FirefoxProcess(Options options);
    ~FirefoxProcess();

    // Starts the browser; false with the reason in `error()` when it does not come up.
    bool start();
    void kill();
    // The browser's main process.
    qint64 pid() const { return process_.processId(); }
    // The profile it runs (found in its home's profiles when started as the README says).
    QString profileDir() const { return profileDir_; }
    // The home it was started with, as the README says (empty otherwise).
    QString homeDir() const { return options_.asReadmeSays ? dir_.path() : QString(); }
    QString error() const { return error_; }

private:
    bool prepareProfile();
    QString findDefaultProfile() const;

    Options options_;
    QTemporaryDir dir_; // the profile, or the home of a README start
    QString profileDir_;
    QProcess process_;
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
