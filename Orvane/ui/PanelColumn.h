#pragma once

#include "Orvane/ui/PanelAppearance.h"

#include <QPixmap>
#include <QWidget>

// The list column's backdrop: a translucent material, or in the Sci-Fi look a dark rounded frame
// with a cyan edge and glow. The glow is blurred once per size and kept, not on every repaint.
class PanelColumn final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sciFiPadding = 12;   // content inside the glowing frame
    static constexpr int sciFiGlowMargin = 8; // room left around the frame for its glow
    static constexpr qreal sciFiRadius = 14;
    static constexpr qreal materialRadius = 16; // the panel's own corner

    explicit PanelColumn(QWidget* parent = nullptr);

    void setAppearance(const PanelAppearance& appearance);
    const PanelAppearance& appearance() const { return appearance_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap sciFiFrame() const;

    PanelAppearance appearance_;
    mutable QPixmap sciFiCache_;
};
