#pragma once

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/model/BrowserTab.h"
#include "Orvane/providers/TabCloseResult.h"

#include <QList>
#include <qcoro/qcorotask.h>

// The adapter between the tab model and one browser: list, bring to front, close.
// All operations run on the main thread, suspend while their scripts run, and never fail:
// failures come back as values (an empty list, nothing, a TabCloseResult).
//
// Coroutine hazard: the tab is taken by value, as the caller's record may change or go away
// while the operation is suspended.
class BrowserProvider {
public:
    virtual ~BrowserProvider() = default;

    virtual const BrowserDefinition& definition() const = 0;
    // The browser's tabs, window by window in its window order, tab by tab within a window.
    virtual QCoro::Task<QList<BrowserTab>> fetchTabs() = 0;
    // Best effort: brings the tab, its window and the browser to the front.
    virtual QCoro::Task<void> activate(BrowserTab tab) = 0;
    // By default a provider cannot close tabs and says so without talking to the browser.
    virtual QCoro::Task<TabCloseResult> close(BrowserTab tab);
};
