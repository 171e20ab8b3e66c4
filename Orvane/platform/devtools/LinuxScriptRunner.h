#pragma once

#include "Orvane/scripting/ScriptRunner.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class ApplicationRegistry;
class DevToolsBrowser;
class OsaScriptRunner;
class ProcessTableReader;

// The application's script runner on Linux: the interpreter over the running Chromium-family
// browsers (through DevTools) and System Events. Before each script the process table is read
// again, so a browser started or quit meanwhile is seen (a process that became a browser by exec
// within about a second); browsers without a Linux build (the WebKit ones, Arc) are never running.
class LinuxScriptRunner final : public ScriptRunner {
public:
    struct Browser {
        QString bundleId;
        QString processName; // the name scripts tell
    };

    // The catalogue's Chromium-family browsers: the only ones driven through DevTools (the
    // Firefox family has a provider of its own and must never get a DevTools browser).
    static QList<Browser> catalogueBrowsers();

    explicit LinuxScriptRunner(QList<Browser> browsers, QString procRoot = QStringLiteral("/proc"),
                               int callTimeoutMs = 2000);
    ~LinuxScriptRunner() override;

    ScriptRunOutcome run(const QString& source) override;

    // Re-reads which browsers run and where their DevTools endpoints are.
    void refresh();
    std::shared_ptr<DevToolsBrowser> browser(const QString& processName) const;

private:
    bool isBrowserExecutable(const QString& executable) const;

    struct Entry {
        Browser browser;
        std::shared_ptr<DevToolsBrowser> application;
    };
    QList<Entry> entries_;
    QString procRoot_;
    QHash<qint64, QUrl> verifiedEndpoints_; // by pid: endpoints found to be the process's own
    std::shared_ptr<ApplicationRegistry> registry_;
    std::unique_ptr<OsaScriptRunner> interpreter_;
    std::unique_ptr<ProcessTableReader> processes_;
};
