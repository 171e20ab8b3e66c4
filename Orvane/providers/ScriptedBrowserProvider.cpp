#include "Orvane/providers/ScriptedBrowserProvider.h"

#include "Orvane/platform/Workspace.h"
#include "Orvane/providers/ScriptTemplate.h"
#include "Orvane/scripting/AppleScriptExecutor.h"
#include "Orvane/support/Print.h"

namespace {
// The listed position is closed only while it still shows the listed page; otherwise the one
// other tab of the window that shows it; two or more matches close nothing.
const char* const comparableURLCloseTemplate = R"AS(
tell application "System Events" to set isRunning to (exists process $(processName))
if not isRunning then return "NOT_RUNNING"
tell application $(processName)
	try
		tell window id $(windowId)
			considering case
				set targetURL to $(url)
				set n to count of tabs
				if n ≥ $(tabIndex) then
					set u to ""
					try
						set u to (URL of tab $(tabIndex)) as text
					end try
					if u = targetURL then
						close tab $(tabIndex)
						return "OK"
					end if
				end if
				set matchCount to 0
				set lastMatch to 0
				repeat with k from 1 to n
					set u to ""
					try
						set u to (URL of tab k) as text
					end try
					if u = targetURL then
						set matchCount to matchCount + 1
						set lastMatch to k
					end if
				end repeat
				if matchCount = 1 then
					close tab lastMatch
					return "OK_MOVED"
				end if
				if matchCount = 0 then
					if n ≥ $(tabIndex) then return "CHANGED"
					return "GONE"
				end if
				return "AMBIGUOUS"
			end considering
		end tell
	on error errorMessage
		return "ERROR: " & errorMessage
	end try
end tell
)AS";

// Blank pages cannot be told apart by URL, so any page of that kind counts as a match.
const char* const blankPageCloseTemplate = R"AS(
tell application "System Events" to set isRunning to (exists process $(processName))
if not isRunning then return "NOT_RUNNING"
tell application $(processName)
	try
		tell window id $(windowId)
			set n to count of tabs
			set matchCount to 0
			set lastMatch to 0
			repeat with k from 1 to n
				set u to ""
				set readSucceeded to false
				try
					set u to (URL of tab k) as text
					set readSucceeded to true
				end try
				if readSucceeded and (u = "" or u = "missing value" or u = "about:blank" or u starts with "favorites://") then
					if k = $(tabIndex) then
						close tab k
						return "OK"
					end if
					set matchCount to matchCount + 1
					set lastMatch to k
				end if
			end repeat
			if matchCount = 1 then
				close tab lastMatch
				return "OK_MOVED"
			end if
			if matchCount = 0 then
				if n ≥ $(tabIndex) then return "CHANGED"
				return "GONE"
			end if
			return "AMBIGUOUS"
		end tell
	on error errorMessage
		return "ERROR: " & errorMessage
	end try
end tell
)AS";
// The browser's own tab id finds the tab wherever it moved since the listing.
const char* const nativeCloseTemplate = R"AS(
tell application "System Events" to set isRunning to (exists process $(processName))
if not isRunning then return "NOT_RUNNING"
tell application $(processName)
	try
		repeat with w in windows
			set hits to (every tab of w whose id is $(tabId))
			if (count of hits) > 0 then
				close (item 1 of hits)
				return "OK_NATIVE"
			end if
		end repeat
		return "NOT_FOUND"
	on error errorMessage
		return "ERROR: " & errorMessage
	end try
end tell
)AS";
} // namespace

ScriptedBrowserProvider::ScriptedBrowserProvider(BrowserDefinition definition,
                                                 ProviderEnvironment environment)
    : definition_(std::move(definition))
    , environment_(environment) {}

bool ScriptedBrowserProvider::isUnverifiableURL(const QString& url) {
    return url.isEmpty() || url == QLatin1String("missing value") ||
           url == QLatin1String("about:blank") || url.startsWith(QLatin1String("favorites://"));
}

bool ScriptedBrowserProvider::isRunning() const {
    if (!definition_.bundleId)
        return true;
    const Workspace& workspace =
        environment_.workspace ? *environment_.workspace : Workspace::shared();
    return workspace.isApplicationRunning(*definition_.bundleId);
}

AppleScriptExecutor& ScriptedBrowserProvider::executor() const {
    return environment_.executor ? *environment_.executor : AppleScriptExecutor::shared();
}

QCoro::Task<ScriptResult> ScriptedBrowserProvider::run(QString source,
                                                       std::optional<double> timeout) {
    return executor().executeAsync(std::move(source), definition_.processName, timeout);
}

QCoro::Task<QList<BrowserTab>>
ScriptedBrowserProvider::fetchListing(std::optional<QString> failureLine,
                                      std::function<QList<BrowserTab>(const QString&)> read) {
    if (!isRunning())
        co_return QList<BrowserTab>{};
    auto listing = run(listingSource(), environment_.listingLimit);
    const ScriptResult result = co_await listing;
    if (result.isOk())
        co_return read(result.text());
    if (failureLine)
        printLine(*failureLine + result.error().debugDescription());
    co_return QList<BrowserTab>{};
}

QString ScriptedBrowserProvider::sourceWithProcessName(const QString& sourceTemplate) const {
    return ScriptTemplate(sourceTemplate)
        .text(QStringLiteral("processName"), definition_.processName)
        .render();
}

QString ScriptedBrowserProvider::activationSourceFrom(const char* sourceTemplate,
                                                      const BrowserTab& tab) const {
    return ScriptTemplate(QString::fromUtf8(sourceTemplate))
        .text(QStringLiteral("processName"), definition_.processName)
        .integer(QStringLiteral("windowId"), tab.windowId)
        .integer(QStringLiteral("tabIndex"), tab.tabIndex)
        .integer(QStringLiteral("windowIndex"), tab.windowIndex)
        .render();
}

QString ScriptedBrowserProvider::nativeCloseSource(std::variant<qint64, QString> tabId) const {
    ScriptTemplate source(QString::fromUtf8(nativeCloseTemplate));
    source.text(QStringLiteral("processName"), definition_.processName);
    if (const auto* number = std::get_if<qint64>(&tabId))
        source.integer(QStringLiteral("tabId"), *number);
    else
        source.text(QStringLiteral("tabId"), std::get<QString>(tabId));
    return source.render();
}

QString ScriptedBrowserProvider::verifiedCloseSource(const BrowserTab& tab) const {
    const bool comparable = !isUnverifiableURL(tab.url);
    ScriptTemplate source(
        QString::fromUtf8(comparable ? comparableURLCloseTemplate : blankPageCloseTemplate));
    source.text(QStringLiteral("processName"), definition_.processName)
        .integer(QStringLiteral("windowId"), tab.windowId)
        .integer(QStringLiteral("tabIndex"), tab.tabIndex);
    if (comparable)
        source.text(QStringLiteral("url"), tab.url);
    return source.render();
}

QCoro::Task<void> ScriptedBrowserProvider::runActivation(QString source) {
    auto activation = run(std::move(source), std::nullopt);
    co_await activation; // best effort: the answer is not reported
}

QCoro::Task<TabCloseResult> ScriptedBrowserProvider::close(BrowserTab tab) {
    const std::optional<QString> source = closeSource(tab);
    if (!source)
        co_return TabCloseResult::unsupported();
    auto running = run(*source, environment_.closeLimit);
    const ScriptResult result = co_await running;
    if (!result.isOk())
        co_return TabCloseResult::failed(result.error().description());
    co_return TabCloseResult::fromAnswer(result.text());
}
