#include "Orvane/ui/settings/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

SegmentedPicker::SegmentedPicker(const QStringList& choices, QWidget* parent)
    : QWidget(parent)
    , choices_(choices)
    , group_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int index = 0; index < choices.size(); ++index) {
        auto* button = new QPushButton(choices[index], this);
        button->setCheckable(true);
        button->setObjectName(index == 0                    ? QStringLiteral("segmentFirst")
                              : index == choices.size() - 1 ? QStringLiteral("segmentLast")
                                                            : QStringLiteral("segmentMiddle"));
        group_->addButton(button, index);
        row->addWidget(button);
    }
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedPicker::chosen);
    setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid palette(mid); background: palette(button);"
        " padding: 4px 12px; min-height: 18px; }"
        "QPushButton:checked { background: #0A84FF; color: white; border-color: #0A84FF; }"
        "QPushButton#segmentFirst { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
        "QPushButton#segmentLast { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"
        "QPushButton#segmentMiddle, QPushButton#segmentLast { border-left: none; }"));
}

int SegmentedPicker::currentIndex() const {
    return group_->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index) {
    if (QAbstractButton* button = group_->button(index)) {
        button->setChecked(true);
        return;
    }
    // none of the choices: show none chosen
    group_->setExclusive(false);
    for (QAbstractButton* button : group_->buttons())
        button->setChecked(false);
    group_->setExclusive(true);
}
