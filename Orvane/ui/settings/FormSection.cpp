#include "Orvane/ui/settings/FormSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

FormSection::FormSection(const QString& header, QWidget* parent)
    : QWidget(parent)
    , header_(new QLabel(header, this))
    , box_(new QFrame(this))
    , rows_(new QVBoxLayout(box_))
    , column_(new QVBoxLayout(this)) {
    QFont headerFont = header_->font();
    headerFont.setBold(true);
    header_->setFont(headerFont);
    header_->setContentsMargins(4, 0, 0, 0);
    box_->setObjectName(QStringLiteral("formBox"));
    box_->setStyleSheet(QStringLiteral("QFrame#formBox { background: palette(base);"
                                       " border: 1px solid palette(midlight); border-radius: 8px; }"
                                       "QFrame#formSeparator { background: palette(midlight); }"));
    rows_->setContentsMargins(12, 6, 12, 6);
    rows_->setSpacing(0);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(6);
    column_->addWidget(header_);
    column_->addWidget(box_);
}

QString FormSection::header() const {
    return header_->text();
}

void FormSection::addSeparatorIfNeeded() {
    if (rows_->count() == 0)
        return;
    auto* line = new QFrame(box_);
    line->setObjectName(QStringLiteral("formSeparator"));
    line->setFixedHeight(1);
    rows_->addWidget(line);
}

QWidget* FormSection::addRow(const QString& label, QWidget* control) {
    addSeparatorIfNeeded();
    auto* row = new QWidget(box_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 7, 0, 7);
    layout->setSpacing(12);
    if (!label.isEmpty()) {
        auto* text = new QLabel(label, row);
        text->setBuddy(control);
        layout->addWidget(text);
        layout->addStretch(1);
    }
    layout->addWidget(control);
    rows_->addWidget(row);
    return row;
}

void FormSection::addWidget(QWidget* content) {
    addSeparatorIfNeeded();
    auto* holder = new QWidget(box_);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 7, 0, 7);
    layout->addWidget(content);
    rows_->addWidget(holder);
}

void FormSection::setFooter(QWidget* footer) {
    footer->setContentsMargins(4, 0, 0, 0);
    column_->addWidget(footer);
}

QLabel* secondaryLabel(const QString& text, QWidget* parent, bool small) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    if (small) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.88);
        label->setFont(font);
    }
    return label;
}
