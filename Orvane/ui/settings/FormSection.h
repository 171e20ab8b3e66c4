#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;

// One group of a settings form: a header above a rounded box of rows, and an optional footer.
class FormSection final : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header, QWidget* parent = nullptr);

    // A row of `label` (left) and `control` (right); an empty label leaves the control alone.
    QWidget* addRow(const QString& label, QWidget* control);
    // A row holding `content` across the whole width.
    void addWidget(QWidget* content);
    void setFooter(QWidget* footer);
    QString header() const;

private:
    void addSeparatorIfNeeded();

    QLabel* header_;
    QFrame* box_;
    QVBoxLayout* rows_;
    QVBoxLayout* column_;
};

// Secondary text, e.g. captions and footers.
QLabel* secondaryLabel(const QString& text, QWidget* parent, bool small = true);
