#include "Orvane/providers/ChromiumBrowserProvider.h"

#include "Orvane/providers/ListingAnswer.h"

namespace {
// One read per window for titles, URLs and ids (not per tab) keeps a window with hundreds of
// tabs within the listing limit; a window that cannot be read costs only its own tabs. Titles
// and URLs are escaped (%1, ListingAnswer) before the lines are written.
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
			set fieldTexts to tabTitles
			%1
			set tabTitles to fieldTexts
			set fieldTexts to tabURLs
			%1
			set tabURLs to fieldTexts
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

QList<BrowserTab> ChromiumBrowserProvider::readListing(const QString& answer,
                                                       const BrowserDefinition& definition) {
    return ListingAnswer::tabs(
        answer, [&](const QStringList& fields) { return tabFromLine(fields, definition); });
}

QString ChromiumBrowserProvider::listingSource() const {
    return sourceWithProcessName(
        QString::fromUtf8(listingTemplate).arg(ListingAnswer::escapingSource()));
}

QString ChromiumBrowserProvider::activationSource(const BrowserTab& tab) const {
    return activationSourceFrom(activationTemplate, tab);
}

std::optional<QString> ChromiumBrowserProvider::closeSource(const BrowserTab& tab) const {
    // only a number may stand as the id in the script; anything else goes by position and URL
    const std::optional<qint64> nativeId =
        tab.nativeTabId ? ListingAnswer::strictInteger(*tab.nativeTabId) : std::nullopt;
    return nativeId ? nativeCloseSource(*nativeId) : verifiedCloseSource(tab);
}

QCoro::Task<QList<BrowserTab>> ChromiumBrowserProvider::fetchTabs() {
    return fetchListing(QStringLiteral("Error loading tabs for %1: ").arg(definition().name),
                        [definition = definition()](const QString& answer) {
                            return readListing(answer, definition);
                        });
}

QCoro::Task<void> ChromiumBrowserProvider::activate(BrowserTab tab) {
    return runActivation(activationSource(tab));
}
