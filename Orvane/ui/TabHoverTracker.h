#pragma once

#include "Orvane/model/BrowserTab.h"

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <functional>
#include <optional>

class BrowserTabsManager;

// The pointer's part in the selection. A row the pointer moves onto becomes the selection without
// scrolling the list; a selection made any other way scrolls, and the rows that then slide under
// the resting pointer do not take it back. Resting on a row starts the delayed preview.
class TabHoverTracker final : public QObject {
    Q_OBJECT
public:
    using PointerLocation = std::function<QPoint()>; // screen coordinates

    // `previewDelay`: seconds the pointer rests on a row before its preview shows.
    TabHoverTracker(BrowserTabsManager& manager, PointerLocation pointerLocation,
                    double previewDelay, QObject* parent = nullptr);

    void setPreviewEnabled(bool enabled) { previewEnabled_ = enabled; }

    void pointerEntered(const BrowserTab& tab, QPoint screenLocation);
    void pointerLeft(const BrowserTab& tab);

    std::optional<QString> hoveredTabID() const { return hoveredTabID_; }
    std::optional<BrowserTab> hoveredTab() const { return hoveredTab_; }
    void clearHoveredTab();
    bool isPreviewPending() const { return hoverTask_.isActive(); }

signals:
    void hoveredTabIDChanged();
    void hoveredTabChanged();
    // The pointer came to rest on this row: its preview follows after the delay.
    void previewPending(const BrowserTab& tab);
    // A selection that did not come from the pointer: the list shows it on the next turn.
    void bringSelectionIntoView();

private:
    void onSelectedTabChanged();
    void setHoveredTabID(std::optional<QString> id);
    void setHoveredTab(std::optional<BrowserTab> tab);

    BrowserTabsManager& manager_;
    PointerLocation pointerLocation_;
    bool previewEnabled_ = false;
    std::optional<QString> hoveredTabID_;
    std::optional<BrowserTab> hoveredTab_;
    std::optional<BrowserTab> pendingPreview_;
    QTimer hoverTask_;
    std::optional<QPoint> lastMouseLocation_;
    bool selectionFromHover_ = false;
};
