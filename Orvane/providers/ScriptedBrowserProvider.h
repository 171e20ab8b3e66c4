#pragma once

#include "Orvane/providers/BrowserProvider.h"
#include "Orvane/providers/ProviderEnvironment.h"
#include "Orvane/scripting/ScriptResult.h"

#include <functional>
#include <optional>
#include <variant>

class AppleScriptExecutor;
class Workspace;

// The pieces the script-driven providers share: the running check, running a script with the
// definition's process name as target, reading close answers, and the verified close by window,
// position and URL for tabs without a usable native id. Each provider also hands out the
// sources it sends, so tools and tests run exactly what ships.
class ScriptedBrowserProvider : public BrowserProvider {
public:
    ScriptedBrowserProvider(BrowserDefinition definition, ProviderEnvironment environment);

    const BrowserDefinition& definition() const override { return definition_; }
    // Runs closeSource(tab) under the close limit; without a source the tab cannot be closed.
    QCoro::Task<TabCloseResult> close(BrowserTab tab) override;

    // The listing script fetchTabs() runs.
    virtual QString listingSource() const = 0;
    // The script close(tab) runs, or none when this tab cannot be closed by a script.
    virtual std::optional<QString> closeSource(const BrowserTab& tab) const = 0;

    // Pages that all look alike (no URL, blank, favourites) are matched by kind, not by URL.
    static bool isUnverifiableURL(const QString& url);

protected:
    // False only when the workspace knows no running application with the bundle identifier.
    bool isRunning() const;
    QCoro::Task<ScriptResult> run(QString source, std::optional<double> timeout);
    // Lists the tabs: the running check, then listingSource() under the listing limit, its
    // answer read by `read`. A failure prints "<failureLine><error>" when a line is given, and
    // lists nothing.
    QCoro::Task<QList<BrowserTab>>
    fetchListing(std::optional<QString> failureLine,
                 std::function<QList<BrowserTab>(const QString& answer)> read);
    // A template whose only hole is processName, filled.
    QString sourceWithProcessName(const QString& sourceTemplate) const;
    // An activation template (holes processName, windowId, tabIndex, windowIndex) for the tab.
    QString activationSourceFrom(const char* sourceTemplate, const BrowserTab& tab) const;
    // Runs an activation source with no limit; the answer is not reported.
    QCoro::Task<void> runActivation(QString source);
    // Closes the tab whose browser id is `tabId` (a number, or a text for Arc) in any window.
    QString nativeCloseSource(std::variant<qint64, QString> tabId) const;
    // Closes the tab at its listed position only while it still shows the listed page; else
    // the one other tab of the window that does; else nothing.
    QString verifiedCloseSource(const BrowserTab& tab) const;

    const ProviderEnvironment& environment() const { return environment_; }

private:
    AppleScriptExecutor& executor() const;
    BrowserDefinition definition_;
    ProviderEnvironment environment_;
};
