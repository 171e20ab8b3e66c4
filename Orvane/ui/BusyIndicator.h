#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A small spinning indicator of spokes, animated only while visible.
class BusyIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int size, QWidget* parent = nullptr);

    void setColour(const QColor& colour);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int step_ = 0;
    QColor colour_ = Qt::gray;
    QTimer timer_;
};
