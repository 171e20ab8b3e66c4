#include "Orvane/providers/ChromiumBrowserProvider.h"

#include "Orvane/providers/ListingAnswer.h"
#include "Orvane/providers/ScriptTemplate.h"
#include "Orvane/support/Print.h"

namespace {
// One read per window for titles, URLs and ids (not per tab) keeps a window with hundreds of
// tabs within the listing limit; a window that cannot be read costs only its own tabs.
const char* const listingTemplate = R"AS(
tell application "System Events"
	set isRunning to (exists process $(processName))
end tell
if not isRunning then return "NOT_RUNNING"
tell application $(processName)
	set output to ""
	set windowCount to number of windows
	repeat with i from 1 to windowCount
		try
			set windowLines to ""
			set windowIdText to (id of window i) as text
			set tabTitles to title of every tab of window i
			set tabURLs to URL of every tab of window i
			set tabIds to {}
			try
				set tabIds to id of every tab of window i
			end try
			set tabCount to count of tabTitles
			if (count of tabURLs) < tabCount then set tabCount to count of tabURLs
			repeat with t from 1 to tabCount
				set tabIdText to ""
				if (count of tabIds) ≥ t then set tabIdText to (item t of tabIds) as text
				set windowLines to windowLines & i & "||" & t & "||" & (item t of tabTitles) & "||" & (item t of tabURLs) & "||" & windowIdText & "||" & tabIdText & linefeed
			end repeat
			set output to output & windowLines
		end try
	end repeat
	return output
end tell
)AS";

// The window id may be gone (the window was closed and reopened): then try its position.
const char* const activationTemplate = R"AS(
tell application "System Events"
	set isRunning to (exists process $(processName))
end tell
if not isRunning then return "NOT_RUNNING"
tell application $(processName)
	try
		tell window id $(windowId)
			set miniaturized to false
			set active tab index to $(tabIndex)
			set index to 1
		end tell
		activate
		return "OK"
	on error firstMessage
		try
			tell window $(windowIndex)
				set miniaturized to false
				set active tab index to $(tabIndex)
				set index to 1
			end tell
			activate
			return "OK"
		on error
			return "ERROR: " & firstMessage
		end try
	end try
end tell
)AS";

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

BrowserTab tabFromLine(const QStringList& fields, const BrowserDefinition& definition) {
    using ListingAnswer::integer;
    const qsizetype n = fields.size();
    BrowserTab tab;
    tab.browserName = definition.name;
    tab.providerId = definition.id;
    tab.windowIndex = integer(fields[0]);
    tab.tabIndex = integer(fields[1]);
    if (n == 5) {
        tab.title = fields[2];
        tab.url = fields[3];
        tab.windowId = integer(fields[4]);
    } else {
        // a title containing "||" spans several fields: the last three are always URL,
        // window id and tab id
        tab.title = fields.mid(2, n - 5).join(QLatin1String("||"));
        tab.url = fields[n - 3];
        tab.windowId = integer(fields[n - 2]);
        const QString candidate = fields[n - 1];
        if (!candidate.isEmpty() && candidate != QString::number(tab.windowId))
            tab.nativeTabId = candidate;
    }
    tab.id = BrowserTab::makeId(definition.id, tab.windowId, std::nullopt, tab.windowIndex,
                                tab.tabIndex);
    return tab;
}
} // namespace

ChromiumBrowserProvider::ChromiumBrowserProvider(BrowserDefinition definition,
                                                 ProviderEnvironment environment)
    : ScriptedBrowserProvider(std::move(definition), environment) {}

QString ChromiumBrowserProvider::listingSource(const QString& processName) {
    return ScriptTemplate(QString::fromUtf8(listingTemplate))
        .text(QStringLiteral("processName"), processName)
        .render();
}

QList<BrowserTab> ChromiumBrowserProvider::readListing(const QString& answer,
                                                       const BrowserDefinition& definition) {
    QList<BrowserTab> tabs;
    if (answer == QLatin1String("NOT_RUNNING"))
        return tabs;
    for (const QStringList& fields : ListingAnswer::lines(answer)) {
        if (fields.size() >= 5)
            tabs.append(tabFromLine(fields, definition));
    }
    return tabs;
}

QCoro::Task<QList<BrowserTab>> ChromiumBrowserProvider::fetchTabs() {
    if (!isRunning())
        co_return QList<BrowserTab>{};
    auto listing = runListing(listingSource(definition().processName));
    const ScriptResult result = co_await listing;
    if (!result.isOk()) {
        printLine(QStringLiteral("Error loading tabs for %1: %2")
                      .arg(definition().name, result.error().debugDescription()));
        co_return QList<BrowserTab>{};
    }
    co_return readListing(result.text(), definition());
}

QCoro::Task<void> ChromiumBrowserProvider::activate(BrowserTab tab) {
    const QString source = ScriptTemplate(QString::fromUtf8(activationTemplate))
                               .text(QStringLiteral("processName"), definition().processName)
                               .integer(QStringLiteral("windowId"), tab.windowId)
                               .integer(QStringLiteral("tabIndex"), tab.tabIndex)
                               .integer(QStringLiteral("windowIndex"), tab.windowIndex)
                               .render();
    auto activation = run(source, std::nullopt);
    co_await activation; // best effort: the answer is not reported
}

QCoro::Task<TabCloseResult> ChromiumBrowserProvider::close(BrowserTab tab) {
    const std::optional<qint64> nativeId =
        tab.nativeTabId ? ListingAnswer::strictInteger(*tab.nativeTabId) : std::nullopt;
    if (!nativeId) {
        auto closing = verifiedClose(std::move(tab));
        co_return co_await closing;
    }
    const QString source = ScriptTemplate(QString::fromUtf8(nativeCloseTemplate))
                               .text(QStringLiteral("processName"), definition().processName)
                               .integer(QStringLiteral("tabId"), *nativeId)
                               .render();
    auto closing = runCloseScript(source);
    co_return co_await closing;
}
