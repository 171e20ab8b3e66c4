#include "Orvane/ui/TabHoverTracker.h"

#include "Orvane/tabs/BrowserTabsManager.h"

#include <cmath>

TabHoverTracker::TabHoverTracker(BrowserTabsManager& manager, PointerLocation pointerLocation,
                                 double previewDelay, QObject* parent)
    : QObject(parent)
    , manager_(manager)
    , pointerLocation_(std::move(pointerLocation)) {
    hoverTask_.setSingleShot(true);
    hoverTask_.setInterval(int(std::lround(previewDelay * 1000)));
    connect(&hoverTask_, &QTimer::timeout, this, [this] {
        std::optional<BrowserTab> resting = std::exchange(pendingPreview_, std::nullopt);
        if (resting)
            setHoveredTab(std::move(resting));
    });
    connect(&manager_, &BrowserTabsManager::selectedTabChanged, this,
            &TabHoverTracker::onSelectedTabChanged);
}

void TabHoverTracker::pointerEntered(const BrowserTab& tab, QPoint screenLocation) {
    // a row that slides under a resting pointer (the list scrolled) does not take the selection
    if (lastMouseLocation_ != screenLocation) {
        lastMouseLocation_ = screenLocation;
        setHoveredTabID(tab.id);
        const std::optional<BrowserTab> selected = manager_.selectedTab();
        if (!selected || selected->id != tab.id) {
            selectionFromHover_ = true;
            manager_.setSelectedTab(tab);
        }
    }
    hoverTask_.stop();
    pendingPreview_.reset();
    if (previewEnabled_) {
        pendingPreview_ = tab;
        hoverTask_.start();
        emit previewPending(tab);
    }
}

void TabHoverTracker::pointerLeft(const BrowserTab& tab) {
    if (hoveredTabID_ == tab.id)
        setHoveredTabID(std::nullopt);
    hoverTask_.stop();
    pendingPreview_.reset();
    if (previewEnabled_ && hoveredTab_ && hoveredTab_->id == tab.id)
        setHoveredTab(std::nullopt);
}

void TabHoverTracker::clearHoveredTab() {
    setHoveredTab(std::nullopt);
}

void TabHoverTracker::onSelectedTabChanged() {
    // a selection made by the pointer never scrolls the list
    if (std::exchange(selectionFromHover_, false))
        return;
    lastMouseLocation_ = pointerLocation_();
    setHoveredTabID(std::nullopt);
    if (manager_.selectedTab())
        QTimer::singleShot(0, this, &TabHoverTracker::bringSelectionIntoView);
}

void TabHoverTracker::setHoveredTabID(std::optional<QString> id) {
    if (hoveredTabID_ == id)
        return;
    hoveredTabID_ = std::move(id);
    emit hoveredTabIDChanged();
}

void TabHoverTracker::setHoveredTab(std::optional<BrowserTab> tab) {
    const bool same = hoveredTab_.has_value() == tab.has_value() &&
                      (!tab || (hoveredTab_->id == tab->id && hoveredTab_->url == tab->url));
    hoveredTab_ = std::move(tab);
    if (!same)
        emit hoveredTabChanged();
}
