#include "Orvane/platform/devtools/LinuxScriptRunner.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/LinuxApplications.h"
#include "Orvane/platform/ProcessTableReader.h"
#include "Orvane/platform/apps/ApplicationRegistry.h"
#include "Orvane/platform/devtools/DevToolsBrowser.h"
#include "Orvane/platform/osa/OsaScriptRunner.h"

#include <algorithm>

QList<LinuxScriptRunner::Browser> LinuxScriptRunner::catalogueBrowsers() {
    QList<Browser> browsers;
    for (const BrowserDefinition& definition : BrowserDefinition::supportedBrowsers()) {
        if (definition.engine == BrowserEngine::chromium && definition.bundleId)
            browsers.append({*definition.bundleId, definition.processName});
    }
    return browsers;
}

LinuxScriptRunner::LinuxScriptRunner(QList<Browser> browsers, QString procRoot, int callTimeoutMs)
    : procRoot_(std::move(procRoot))
    , registry_(std::make_shared<ApplicationRegistry>())
    , interpreter_(std::make_unique<OsaScriptRunner>(registry_))
    , processes_(std::make_unique<ProcessTableReader>(procRoot_, [this](const QString& executable) {
        return isBrowserExecutable(executable);
    })) {
    for (const Browser& browser : browsers) {
        if (!linuxApplication(browser.bundleId))
            continue; // no Linux build: never running
        auto application = std::make_shared<DevToolsBrowser>(browser.processName, callTimeoutMs);
        registry_->add(application);
        entries_.append({browser, application});
    }
}

LinuxScriptRunner::~LinuxScriptRunner() = default;

bool LinuxScriptRunner::isBrowserExecutable(const QString& executable) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return linuxApplication(entry.browser.bundleId)->isExecutable(executable);
    });
}

void LinuxScriptRunner::refresh() {
    const QList<ProcessInfo> processes = processes_->read();
    QHash<qint64, QUrl> verified;
    for (Entry& entry : entries_) {
        const LinuxApplication* linuxApp = linuxApplication(entry.browser.bundleId);
        QList<DevToolsInstance> instances;
        for (const ProcessInfo& process : processes) {
            if (!linuxApp->isBrowserProcess(process))
                continue;
            instances.append(DevToolsDiscovery::instance(process, *linuxApp, procRoot_,
                                                         verifiedEndpoints_.value(process.pid)));
            if (instances.last().endpoint)
                verified.insert(process.pid, instances.last().endpoint->browserUrl);
        }
        entry.application->setInstances(instances);
    }
    verifiedEndpoints_ = std::move(verified); // only for processes still running
}

ScriptRunOutcome LinuxScriptRunner::run(const QString& source) {
    refresh();
    return interpreter_->run(source);
}

std::shared_ptr<DevToolsBrowser> LinuxScriptRunner::browser(const QString& processName) const {
    for (const Entry& entry : entries_) {
        if (entry.browser.processName == processName)
            return entry.application;
    }
    return nullptr;
}
