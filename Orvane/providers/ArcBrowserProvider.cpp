#include "Orvane/providers/ArcBrowserProvider.h"

#include "Orvane/providers/ListingAnswer.h"
#include "Orvane/providers/ScriptTemplate.h"

#include <QRegularExpression>
#include <QSet>

namespace {
// Arc's scripting reads tab by tab; there is no per-window guard, so any failed read other
// than the active space's title and a tab's location fails the whole listing. Every field is
// escaped (%1, ListingAnswer) before the line is joined.
const char* const listingTemplate = R"AS(
tell application "Arc"
	set output to ""
	repeat with i from 1 to (number of windows)
		set windowIdText to id of window i
		set windowName to name of window i
		set activeSpaceTitle to ""
		try
			set activeSpaceTitle to title of active space of window i
		end try
		set windowSpaces to spaces of window i
		repeat with s from 1 to (count of windowSpaces)
			set spaceTitle to title of space s of window i
			set spaceIdText to id of space s of window i
			set spaceTabs to tabs of space s of window i
			repeat with t from 1 to (count of spaceTabs)
				set tabTitle to title of tab t of space s of window i
				set tabURL to URL of tab t of space s of window i
				set tabIdText to id of tab t of space s of window i
				set tabLocation to ""
				try
					set tabLocation to location of tab t of space s of window i
				end try
				set fieldTexts to {windowIdText, i, spaceIdText, s, spaceTitle, t, tabIdText, tabTitle, tabURL, tabLocation, activeSpaceTitle}
				%1
				set AppleScript's text item delimiters to "||"
				set output to output & (fieldTexts as text) & linefeed
				set AppleScript's text item delimiters to ""
			end repeat
		end repeat
	end repeat
	return output
end tell
)AS";

// Raising the window goes through System Events, which needs the Accessibility permission;
// each step sits in its own try so Arc's own activate and select still run without it.
const char* const targetedActivationTemplate = R"AS(
tell application "Arc"
	set targetWindowId to $(windowId)
	set targetSpaceIndex to $(spaceIndex)
	set targetTabIndex to $(tabIndex)
	try
		set targetWindowIndex to index of (first window whose id is targetWindowId)
	on error errorMessage
		return "ERROR:WINDOW_NOT_FOUND:" & errorMessage
	end try
end tell
tell application "System Events"
	tell process "Arc"
		try
			set value of attribute "AXMinimized" of window targetWindowIndex to false
		end try
		try
			perform action "AXRaise" of window targetWindowIndex
		end try
	end tell
end tell
tell application "Arc"
	activate
	if targetSpaceIndex > 0 then
		try
			focus space targetSpaceIndex of window id targetWindowId
			delay 0.15
		end try
	end if
	try
		select tab targetTabIndex of space targetSpaceIndex of window id targetWindowId
		return "OK"
	on error firstMessage
		try
			select tab targetTabIndex of window id targetWindowId
			return "OK_FALLBACK"
		on error secondMessage
			return "ERROR:SELECT_FAILED:" & firstMessage & " | " & secondMessage
		end try
	end try
end tell
)AS";

// Raising window n makes it window 1, so the window is remembered by its id before it is raised
// and the tab is then selected in that same window.
const char* const indexActivationTemplate = R"AS(
tell application "Arc"
	set targetWindowId to missing value
	try
		set targetWindowId to id of window $(windowIndex)
	end try
end tell
tell application "System Events"
	tell process "Arc"
		try
			set value of attribute "AXMinimized" of window $(windowIndex) to false
		end try
		try
			perform action "AXRaise" of window $(windowIndex)
		end try
		try
			set value of attribute "AXMain" of window $(windowIndex) to true
		end try
		try
			set value of attribute "AXFocused" of window $(windowIndex) to true
		end try
	end tell
end tell
tell application "Arc"
	activate
	try
		if targetWindowId is missing value then
			select tab $(tabIndex) of window $(windowIndex)
		else
			select tab $(tabIndex) of window id targetWindowId
		end if
		return "OK"
	on error errorMessage
		return "ERROR: " & errorMessage
	end try
end tell
)AS";

const QString windowPartSeparator = QStringLiteral("||||");

BrowserTab tabFromLine(const QStringList& fields, const BrowserDefinition& definition,
                       bool labelled) {
    using ListingAnswer::integer;
    BrowserTab tab;
    tab.browserName = definition.name;
    tab.providerId = definition.id;
    tab.windowIndex = integer(fields[1]);
    const qint64 spacePosition = integer(fields[3]);
    tab.tabIndex = integer(fields[5]);
    const QString& spaceTitle = fields[4];
    const QString& activeSpaceTitle = fields[10];
    QString label;
    if (labelled) {
        const QChar mark = spaceTitle == activeSpaceTitle ? QChar(0x25CF) : QChar(0x25CB);
        label = QStringLiteral("[Arc W%1 %2%3] ").arg(tab.windowIndex).arg(mark).arg(spaceTitle);
    }
    tab.title = label + fields[7];
    tab.url = fields[8];
    tab.windowIdString = fields[0] + windowPartSeparator + fields[2] + windowPartSeparator +
                         QString::number(spacePosition);
    tab.nativeTabId = fields[6];
    tab.windowId = 0;
    tab.id =
        BrowserTab::makeId(definition.id, 0, tab.windowIdString, tab.windowIndex, tab.tabIndex);
    return tab;
}
} // namespace

ArcBrowserProvider::ArcBrowserProvider(BrowserDefinition definition, bool debugWindowLabelEnabled,
                                       ProviderEnvironment environment)
    : ScriptedBrowserProvider(std::move(definition), environment)
    , debugWindowLabelEnabled_(debugWindowLabelEnabled) {}

bool ArcBrowserProvider::isValidTabIdentifier(const QString& tabId) {
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9-]+$"));
    return valid.match(tabId).hasMatch();
}

QList<BrowserTab> ArcBrowserProvider::readListing(const QString& answer,
                                                  const BrowserDefinition& definition,
                                                  bool debugWindowLabelEnabled) {
    QList<BrowserTab> tabs;
    if (answer.startsWith(QLatin1String("ERROR:")))
        return tabs;
    QSet<QString> seenTabIds;
    for (const QStringList& fields : ListingAnswer::lines(answer)) {
        // a tab shown in two spaces is listed twice: the first line wins
        if (fields.size() < 11 || seenTabIds.contains(fields[6]))
            continue;
        // the window and space ids become part of the tab id: a bar in one would forge its form
        if (fields[0].contains(u'|') || fields[2].contains(u'|'))
            continue;
        seenTabIds.insert(fields[6]);
        tabs.append(tabFromLine(fields, definition, debugWindowLabelEnabled));
    }
    return tabs;
}

QString ArcBrowserProvider::listingSource() const {
    return QString::fromUtf8(listingTemplate).arg(ListingAnswer::escapingSource());
}

std::optional<QString> ArcBrowserProvider::closeSource(const BrowserTab& tab) const {
    // anything but letters, digits and "-" never reaches a script
    if (!tab.nativeTabId || !isValidTabIdentifier(*tab.nativeTabId))
        return std::nullopt;
    return nativeCloseSource(*tab.nativeTabId);
}

ArcBrowserProvider::WindowPlace ArcBrowserProvider::windowPlace(const BrowserTab& tab) {
    WindowPlace place;
    if (tab.windowIdString && !tab.windowIdString->isEmpty()) {
        const QStringList parts = tab.windowIdString->split(windowPartSeparator);
        place.windowId = parts[0];
        if (parts.size() >= 3)
            place.spaceIndex = ListingAnswer::integer(parts[2]);
    }
    return place;
}

std::optional<QString> ArcBrowserProvider::targetedActivationSource(const BrowserTab& tab) const {
    const WindowPlace place = windowPlace(tab);
    if (place.windowId.isEmpty())
        return std::nullopt;
    return ScriptTemplate(QString::fromUtf8(targetedActivationTemplate))
        .text(QStringLiteral("windowId"), place.windowId)
        .integer(QStringLiteral("spaceIndex"), place.spaceIndex)
        .integer(QStringLiteral("tabIndex"), tab.tabIndex)
        .render();
}

QString ArcBrowserProvider::indexActivationSource(const BrowserTab& tab) const {
    return ScriptTemplate(QString::fromUtf8(indexActivationTemplate))
        .integer(QStringLiteral("windowIndex"), tab.windowIndex)
        .integer(QStringLiteral("tabIndex"), tab.tabIndex)
        .render();
}

QCoro::Task<QList<BrowserTab>> ArcBrowserProvider::fetchTabs() {
    return fetchListing(
        std::nullopt /* failures are silent here */,
        [definition = definition(), labelled = debugWindowLabelEnabled_](const QString& answer) {
            return readListing(answer, definition, labelled);
        });
}

QCoro::Task<void> ArcBrowserProvider::activate(BrowserTab tab) {
    if (const std::optional<QString> targeted = targetedActivationSource(tab)) {
        auto activation = activateTargeted(*targeted);
        if (co_await activation != Activation::tryByIndex)
            co_return;
    }
    auto byIndex = run(indexActivationSource(tab), std::nullopt);
    co_await byIndex; // best effort: the outcome is not reported
}

QCoro::Task<ArcBrowserProvider::Activation> ArcBrowserProvider::activateTargeted(QString source) {
    auto running = run(std::move(source), std::nullopt);
    const ScriptResult result = co_await running;
    if (!result.isOk())
        co_return Activation::failed;
    // e.g. a window id Arc no longer knows: go by position instead
    if (result.text().startsWith(QLatin1String("ERROR:")))
        co_return Activation::tryByIndex;
    co_return result.text().startsWith(QLatin1String("OK")) ? Activation::succeeded
                                                            : Activation::failed;
}
