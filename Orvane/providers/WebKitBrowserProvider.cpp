#include "Orvane/providers/WebKitBrowserProvider.h"

#include "Orvane/providers/ListingAnswer.h"

namespace {
// Names and URLs are read once per window: per-tab reads of a hundred tabs overrun the limit.
// Minimised windows are not visible but are listed; an invisible window left behind by closing
// its last tab is skipped (reading it would fail). Names and URLs are escaped (%1,
// ListingAnswer) before the lines are written.
const char* const listingTemplate = R"AS(
tell application "System Events"
	set browserIsRunning to (exists process $(processName))
end tell
if not browserIsRunning then return "NOT_RUNNING"
tell application $(processName)
	set output to ""
	repeat with i from 1 to (number of windows)
		set windowShown to true
		try
			set windowShown to (visible of window i) or (miniaturized of window i)
		end try
		if windowShown then
			try
				set windowLines to ""
				set windowIdText to (id of window i) as text
				set tabNames to name of every tab of window i
				set tabURLs to URL of every tab of window i
				set tabCount to count of tabNames
				if (count of tabURLs) < tabCount then set tabCount to count of tabURLs
				set fieldTexts to tabNames
				%1
				set tabNames to fieldTexts
				set fieldTexts to tabURLs
				%1
				set tabURLs to fieldTexts
				repeat with t from 1 to tabCount
					set windowLines to windowLines & i & "||" & t & "||" & (item t of tabNames) & "||" & (item t of tabURLs) & "||" & windowIdText & linefeed
				end repeat
				set output to output & windowLines
			end try
		end if
	end repeat
	return output
end tell
)AS";

// Un-minimising brings the window out of the Dock when all of the browser's windows are
// minimised. The fallback by position can reach another window, as minimising reorders them.
const char* const activationTemplate = R"AS(
tell application "System Events"
	set browserIsRunning to (exists process $(processName))
end tell
if not browserIsRunning then return "NOT_RUNNING"
tell application $(processName)
	try
		tell window id $(windowId)
			set current tab to tab $(tabIndex)
			set miniaturized to false
			set index to 1
		end tell
		activate
		return "OK"
	on error firstMessage
		try
			tell window $(windowIndex)
				set current tab to tab $(tabIndex)
				set miniaturized to false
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

BrowserTab tabFromLine(const QStringList& fields, const BrowserDefinition& definition) {
    using ListingAnswer::integer;
    const qsizetype n = fields.size();
    BrowserTab tab;
    tab.browserName = definition.name;
    tab.providerId = definition.id;
    tab.windowIndex = integer(fields[0]);
    tab.tabIndex = integer(fields[1]);
    // a name containing "||" spans several fields: URL and window id are always the last two
    tab.title = fields.mid(2, n - 4).join(QLatin1String("||"));
    tab.url = fields[n - 2];
    tab.windowId = integer(fields[n - 1]);
    tab.id = BrowserTab::makeId(definition.id, tab.windowId, std::nullopt, tab.windowIndex,
                                tab.tabIndex);
    return tab;
}
} // namespace

WebKitBrowserProvider::WebKitBrowserProvider(BrowserDefinition definition,
                                             ProviderEnvironment environment)
    : ScriptedBrowserProvider(std::move(definition), environment) {}

QList<BrowserTab> WebKitBrowserProvider::readListing(const QString& answer,
                                                     const BrowserDefinition& definition) {
    return ListingAnswer::tabs(
        answer, [&](const QStringList& fields) { return tabFromLine(fields, definition); });
}

QString WebKitBrowserProvider::listingSource() const {
    return sourceWithProcessName(
        QString::fromUtf8(listingTemplate).arg(ListingAnswer::escapingSource()));
}

QString WebKitBrowserProvider::activationSource(const BrowserTab& tab) const {
    return activationSourceFrom(activationTemplate, tab);
}

std::optional<QString> WebKitBrowserProvider::closeSource(const BrowserTab& tab) const {
    return verifiedCloseSource(tab);
}

QCoro::Task<QList<BrowserTab>> WebKitBrowserProvider::fetchTabs() {
    return fetchListing(
        QStringLiteral("WebKitBrowserProvider AppleScript error for %1: ").arg(definition().name),
        [definition = definition()](const QString& answer) {
            return readListing(answer, definition);
        });
}

QCoro::Task<void> WebKitBrowserProvider::activate(BrowserTab tab) {
    return runActivation(activationSource(tab));
}
