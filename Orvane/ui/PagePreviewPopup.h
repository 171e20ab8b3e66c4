#pragma once

#include "Orvane/ui/PagePreview.h"

#include <QPainterPath>

#include <optional>

// The popover of a row's page preview: a frameless tool window beside the row, its arrow on the
// side facing the row (the trailing side when the screen has room there). It never takes the
// keyboard or the pointer: the panel keeps its search field's focus and hides when it loses it.
class PagePreviewPopup final : public QWidget {
    Q_OBJECT
public:
    static constexpr int arrowDepth = 9;
    static constexpr qreal cornerRadius = 10;

    PagePreviewPopup(PagePreview::EngineSource engine, std::chrono::milliseconds loadTimeLimit,
                     QWidget* parent = nullptr);

    // Shows the preview of `tab` beside `row` (screen coordinates). The same tab again is a
    // redraw and keeps the page; another tab is a new presentation with a fresh page.
    void present(const BrowserTab& tab, const QRect& row, const PanelAppearance& appearance);
    // Hides the popup and discards its content, the web view with its page.
    void dismiss();

    PagePreview* content() const { return content_; }
    std::optional<QString> tabID() const { return tabID_; }
    bool arrowOnLeadingEdge() const { return arrowOnLeft_; }

    // Where the popup of `size` goes beside `row`, within `screen`: right of the row with its arrow
    // on the left, unless only the left side has room; centred on the row, kept on the screen.
    static QRect placement(QSize size, const QRect& row, const QRect& screen, bool* arrowOnLeft);

signals:
    // The window went away without being dismissed (the window manager closed it).
    void dismissedBySystem();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QSize popupSize() const;
    // Drops the web view with its page, and the row it showed.
    void discardContent();
    // The rounded body with its arrow, in the popup's coordinates.
    QPainterPath outline() const;

    PagePreview::EngineSource engine_;
    std::chrono::milliseconds loadTimeLimit_;
    PanelAppearance appearance_;
    PagePreview* content_ = nullptr;
    std::optional<QString> tabID_;
    bool arrowOnLeft_ = true;
    int arrowCentreY_ = 0;
    bool dismissing_ = false;
};
