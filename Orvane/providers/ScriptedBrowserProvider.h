#pragma once

#include "Orvane/providers/BrowserProvider.h"
#include "Orvane/providers/ProviderEnvironment.h"
#include "Orvane/scripting/ScriptResult.h"

#include <functional>
#include <variant>

class AppleScriptExecutor;
class Workspace;

// The pieces the script-driven providers share: the running check, running a script with the
// definition's process name as target, reading close answers, and the verified close by window,
// position and URL for tabs without a usable native id.
class ScriptedBrowserProvider : public BrowserProvider {
public:
    ScriptedBrowserProvider(BrowserDefinition definition, ProviderEnvironment environment);

    const BrowserDefinition& definition() const override { return definition_; }

    // Pages that all look alike (no URL, blank, favourites) are matched by kind, not by URL.
    static bool isUnverifiableURL(const QString& url);

protected:
    // False only when the workspace knows no running application with the bundle identifier.
    bool isRunning() const;
    QCoro::Task<ScriptResult> run(QString source, std::optional<double> timeout);
    // Lists the tabs: the running check, then the listing source (hole processName) under the
    // listing limit, its answer read by `read`. A failure prints "<failureLine><error>" when a
    // line is given, and lists nothing.
    QCoro::Task<QList<BrowserTab>>
    fetchListing(const char* sourceTemplate, std::optional<QString> failureLine,
                 std::function<QList<BrowserTab>(const QString& answer)> read);
    // Runs an activation source (holes processName, windowId, tabIndex, windowIndex) with no
    // limit; the answer is not reported.
    QCoro::Task<void> runActivation(const char* sourceTemplate, BrowserTab tab);
    // Closes the tab whose browser id is `tabId` (a number, or a text for Arc) in any window.
    QCoro::Task<TabCloseResult> closeByNativeId(std::variant<qint64, QString> tabId);
    // Runs a close script under the close limit and reads its answer.
    QCoro::Task<TabCloseResult> runCloseScript(QString source);
    // Closes the tab at its listed position only while it still shows the listed page; else
    // the one other tab of the window that does; else nothing.
    QCoro::Task<TabCloseResult> verifiedClose(BrowserTab tab);

    const ProviderEnvironment& environment() const { return environment_; }

private:
    AppleScriptExecutor& executor() const;
    BrowserDefinition definition_;
    ProviderEnvironment environment_;
};
