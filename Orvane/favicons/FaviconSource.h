#pragma once

#include "Orvane/model/BrowserTab.h"

#include <QImage>
#include <QList>

#include <functional>
#include <optional>

class QObject;

// What the tab rows need of the favicon bookkeeping: the icons fetched so far by tab id, and the
// requests to fetch, forget or resize them. The tab manager keeps this state; the list only
// decides when to ask.
class FaviconSource {
public:
    virtual ~FaviconSource() = default;

    virtual std::optional<QImage> favicon(const QString& tabId) const = 0;
    // Starts one fetch for the tab unless its icon is held or already on its way.
    virtual void loadFavicon(const BrowserTab& tab, int pixelSize) = 0;
    virtual void loadFavicons(const QList<BrowserTab>& tabs, int pixelSize) = 0;
    // Cancels every running fetch and forgets every icon.
    virtual void clearFavicons() = 0;
    virtual int currentFaviconPixelSize() const = 0;
    virtual void setCurrentFaviconPixelSize(int pixelSize) = 0;
    // Calls `changed` (in `context`'s thread, while it lives) whenever the held icons change.
    virtual void observeFavicons(QObject* context, std::function<void()> changed) = 0;
};
