#pragma once

#include "Orvane/model/BrowserTab.h"
#include "Orvane/ui/PanelAppearance.h"

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class TabListModel;

// Paints one tab row: favicon, title and URL, the close button and the browser's icon, over the
// selection or hover background. The close button is part of the painting, so its place and its
// hit area are computed here for painting and for clicks alike.
class TabRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using IconSource = std::function<QIcon(const BrowserTab&)>;
    using ImageSource = std::function<QImage(const BrowserTab&)>; // a null image: none

    explicit TabRowDelegate(const TabListModel& model, QObject* parent = nullptr);

    void setAppearance(const PanelAppearance& appearance) { appearance_ = appearance; }
    const PanelAppearance& appearance() const { return appearance_; }
    // S: 32 or 16 points, the favicon's and the browser icon's frame.
    void setIconSize(int size) { iconSize_ = size; }
    int iconSize() const { return iconSize_; }
    void setShowFavicons(bool show) { showFavicons_ = show; }
    void setSelectedTabId(std::optional<QString> id) { selectedTabId_ = std::move(id); }
    void setHoveredTabId(std::optional<QString> id) { hoveredTabId_ = std::move(id); }
    // Where browser icons and favicons come from; a null icon draws nothing (or the placeholder).
    void setBrowserIconSource(IconSource source) { browserIcon_ = std::move(source); }
    void setFaviconSource(ImageSource source) { favicon_ = std::move(source); }

    int rowHeight() const;
    // The close button's place in a row, whether it shows or not: it never moves.
    QRect closeButtonRect(const QRect& rowRect, const BrowserTab& tab) const;
    bool isCloseButtonVisible(const BrowserTab& tab) const;
    // Ctrl stands in for the Command key of the close shortcut.
    static QString closeButtonToolTip() { return QStringLiteral("Close tab (Ctrl+W)"); }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    struct RowLayout {
        QRectF background;
        QRect favicon; // empty when favicons are off
        QRect text;
        QRect close;
        QRect browserIcon; // empty when the browser has no icon
    };
    RowLayout layout(const QRect& rowRect, bool hasBrowserIcon) const;
    void paintFavicon(QPainter& painter, const QRect& frame, const BrowserTab& tab) const;
    QIcon browserIcon(const BrowserTab& tab) const;
    QPixmap faviconPlaceholder(qreal ratio) const;
    // the favicon frame's corner: a fifth of its side
    qreal cornerRadius() const { return iconSize_ == 32 ? 6.4 : 3.2; }

    const TabListModel& model_;
    PanelAppearance appearance_;
    int iconSize_ = 32;
    bool showFavicons_ = true;
    std::optional<QString> selectedTabId_;
    std::optional<QString> hoveredTabId_;
    IconSource browserIcon_;
    ImageSource favicon_;
    QFont titleFont_;
    QFont urlFont_;
    mutable QString placeholderKey_;
    mutable QPixmap placeholder_;
};
