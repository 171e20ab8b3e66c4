#include "ProviderScripts.h"

QString ProviderScripts::literal(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

namespace {
QString literal(const QString& text) {
    return ProviderScripts::literal(text);
}

QString processTest(const QString& processName) {
    return QStringLiteral("tell application \"System Events\" to set isRunning to (exists "
                          "process %1)\n"
                          "if not isRunning then return \"NOT_RUNNING\"\n")
        .arg(literal(processName));
}
} // namespace

QString ProviderScripts::chromiumListing(const QString& processName) {
    return QStringLiteral(R"(tell application "System Events"
    set isRunning to (exists process %1)
end tell
if not isRunning then return "NOT_RUNNING"
set output to ""
tell application %1
    set windowCount to number of windows
    repeat with i from 1 to windowCount
        try
            set windowLines to ""
            set wid to id of window i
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
                if t ≤ (count of tabIds) then set tabIdText to (item t of tabIds) as text
                set windowLines to windowLines & i & "||" & t & "||" & (item t of tabTitles) & "||" & (item t of tabURLs) & "||" & wid & "||" & tabIdText & linefeed
            end repeat
            set output to output & windowLines
        end try
    end repeat
end tell
return output
)")
        .arg(literal(processName));
}

QString ProviderScripts::chromiumActivation(const QString& processName, qint64 windowId,
                                            int tabIndex, int windowIndex) {
    return QStringLiteral(R"(tell application "System Events"
    set isRunning to (exists process %1)
end tell
if not isRunning then return "NOT_RUNNING"
tell application %1
    set firstError to ""
    try
        tell window id %2
            set miniaturized to false
            set active tab index to %3
            set index to 1
        end tell
        activate
        return "OK"
    on error errMsg
        set firstError to errMsg
    end try
    try
        tell window %4
            set miniaturized to false
            set active tab index to %3
            set index to 1
        end tell
        activate
        return "OK"
    end try
    return "ERROR: " & firstError
end tell
)")
        .arg(literal(processName))
        .arg(windowId)
        .arg(tabIndex)
        .arg(windowIndex);
}

QString ProviderScripts::nativeClose(const QString& processName, const QString& idLiteral) {
    return processTest(processName) + QStringLiteral(R"(tell application %1
    try
        repeat with w in windows
            set hits to (every tab of w whose id is %2)
            if (count of hits) > 0 then
                close (item 1 of hits)
                return "OK_NATIVE"
            end if
        end repeat
        return "NOT_FOUND"
    on error errMsg
        return "ERROR: " & errMsg
    end try
end tell
)")
                                          .arg(literal(processName), idLiteral);
}

bool ProviderScripts::isUnverifiableURL(const QString& url) {
    return url.isEmpty() || url == u"missing value" || url == u"about:blank" ||
           url.startsWith(u"favorites://");
}

QString ProviderScripts::verifiedClose(const QString& processName, qint64 windowId, int tabIndex,
                                       const QString& url) {
    QString body;
    if (!isUnverifiableURL(url)) {
        body = QStringLiteral(R"(            considering case
                set n to count of tabs
                if n ≥ %1 then
                    set u to ""
                    try
                        set u to (URL of tab %1) as text
                    end try
                    if u is %2 then
                        close tab %1
                        return "OK"
                    end if
                end if
                set matchCount to 0
                set matchIndex to 0
                repeat with k from 1 to n
                    set u to ""
                    try
                        set u to (URL of tab k) as text
                    end try
                    if u is %2 then
                        set matchCount to matchCount + 1
                        set matchIndex to k
                    end if
                end repeat
                if matchCount = 1 then
                    close tab matchIndex
                    return "OK_MOVED"
                end if
                if matchCount = 0 then
                    if n ≥ %1 then return "CHANGED"
                    return "GONE"
                end if
                return "AMBIGUOUS"
            end considering
)")
                   .arg(tabIndex)
                   .arg(literal(url));
    } else {
        body = QStringLiteral(R"(            set n to count of tabs
            set matchCount to 0
            set matchIndex to 0
            repeat with k from 1 to n
                set u to ""
                set readOK to false
                try
                    set u to (URL of tab k) as text
                    set readOK to true
                end try
                if readOK and (u is "" or u is "missing value" or u is "about:blank" or u starts with "favorites://") then
                    if k = %1 then
                        close tab k
                        return "OK"
                    end if
                    set matchCount to matchCount + 1
                    set matchIndex to k
                end if
            end repeat
            if matchCount = 1 then
                close tab matchIndex
                return "OK_MOVED"
            else if matchCount = 0 then
                if n ≥ %1 then return "CHANGED"
                return "GONE"
            else
                return "AMBIGUOUS"
            end if
)")
                   .arg(tabIndex);
    }
    return processTest(processName) + QStringLiteral(R"(tell application %1
    try
        tell window id %2
%3        end tell
    on error errMsg
        return "ERROR: " & errMsg
    end try
end tell
)")
                                          .arg(literal(processName))
                                          .arg(windowId)
                                          .arg(body);
}

QString ProviderScripts::webkitListing(const QString& processName) {
    return QStringLiteral(R"(tell application "System Events"
    set browserIsRunning to (exists process %1)
end tell
if not browserIsRunning then return "NOT_RUNNING"
set output to ""
tell application %1
    repeat with i from 1 to (number of windows)
        set windowShown to true
        try
            set windowShown to (visible of window i) or (miniaturized of window i)
        end try
        if windowShown then
            try
                set windowLines to ""
                set wid to id of window i
                set tabNames to name of every tab of window i
                set tabURLs to URL of every tab of window i
                set tabCount to count of tabNames
                if (count of tabURLs) < tabCount then set tabCount to count of tabURLs
                repeat with t from 1 to tabCount
                    set windowLines to windowLines & i & "||" & t & "||" & (item t of tabNames) & "||" & (item t of tabURLs) & "||" & wid & linefeed
                end repeat
                set output to output & windowLines
            end try
        end if
    end repeat
end tell
return output
)")
        .arg(literal(processName));
}

QString ProviderScripts::webkitActivation(const QString& processName, qint64 windowId, int tabIndex,
                                          int windowIndex) {
    return QStringLiteral(R"(tell application "System Events"
    set browserIsRunning to (exists process %1)
end tell
if not browserIsRunning then return "NOT_RUNNING"
tell application %1
    set firstError to ""
    try
        tell window id %2
            set current tab to tab %3
            set miniaturized to false
            set index to 1
        end tell
        activate
        return "OK"
    on error errMsg
        set firstError to errMsg
    end try
    try
        tell window %4
            set current tab to tab %3
            set miniaturized to false
            set index to 1
        end tell
        activate
        return "OK"
    end try
    return "ERROR: " & firstError
end tell
)")
        .arg(literal(processName))
        .arg(windowId)
        .arg(tabIndex)
        .arg(windowIndex);
}

QString ProviderScripts::arcListing() {
    return QStringLiteral(R"(set output to ""
tell application "Arc"
    set windowCount to number of windows
    repeat with i from 1 to windowCount
        set windowId to id of window i
        set windowName to name of window i
        set activeSpaceTitle to ""
        try
            set activeSpaceTitle to title of active space of window i
        end try
        set windowSpaces to spaces of window i
        repeat with s from 1 to (count of windowSpaces)
            set spaceTitle to title of space s of window i
            set spaceId to id of space s of window i
            set spaceTabs to tabs of space s of window i
            repeat with t from 1 to (count of spaceTabs)
                set tabTitle to title of tab t of space s of window i
                set tabURL to URL of tab t of space s of window i
                set tabId to id of tab t of space s of window i
                set tabLocation to ""
                try
                    set tabLocation to location of tab t of space s of window i
                end try
                set output to output & windowId & "||" & i & "||" & spaceId & "||" & s & "||" & spaceTitle & "||" & t & "||" & tabId & "||" & tabTitle & "||" & tabURL & "||" & tabLocation & "||" & activeSpaceTitle & linefeed
            end repeat
        end repeat
    end repeat
end tell
return output
)");
}

QString ProviderScripts::arcTargetedActivation(const QString& windowId, int spaceIndex,
                                               int tabIndex) {
    return QStringLiteral(R"(tell application "Arc"
    set targetWindowId to %1
    set targetSpaceIndex to %2
    set targetTabIndex to %3
    try
        set targetWindowIndex to index of (first window whose id is targetWindowId)
    on error errMsg
        return "ERROR:WINDOW_NOT_FOUND:" & errMsg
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
    set firstMessage to ""
    try
        select tab targetTabIndex of space targetSpaceIndex of window id targetWindowId
        return "OK"
    on error errMsg
        set firstMessage to errMsg
    end try
    try
        select tab targetTabIndex of window id targetWindowId
        return "OK_FALLBACK"
    on error errMsg
        return "ERROR:SELECT_FAILED:" & firstMessage & " | " & errMsg
    end try
end tell
)")
        .arg(literal(windowId))
        .arg(spaceIndex)
        .arg(tabIndex);
}

QString ProviderScripts::arcIndexActivation(int windowIndex, int tabIndex) {
    return QStringLiteral(R"(tell application "System Events"
    tell process "Arc"
        try
            set value of attribute "AXMinimized" of window %1 to false
        end try
        try
            perform action "AXRaise" of window %1
        end try
        try
            set value of attribute "AXMain" of window %1 to true
        end try
        try
            set value of attribute "AXFocused" of window %1 to true
        end try
    end tell
end tell
tell application "Arc"
    activate
    try
        select tab %2 of window %1
        return "OK"
    on error errMsg
        return "ERROR: " & errMsg
    end try
end tell
)")
        .arg(windowIndex)
        .arg(tabIndex);
}
