#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;

// A row of joined buttons of which exactly one is chosen; the index is the stored value.
class SegmentedPicker final : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList& choices, QWidget* parent = nullptr);

    int currentIndex() const;
    // Shows `index` chosen without emitting (binding a stored value); out of range chooses none.
    void setCurrentIndex(int index);
    QStringList choices() const { return choices_; }

signals:
    // The user chose `index`.
    void chosen(int index);

private:
    QStringList choices_;
    QButtonGroup* group_;
};
