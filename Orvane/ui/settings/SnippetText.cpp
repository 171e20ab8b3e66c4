#include "Orvane/ui/settings/SnippetText.h"

#include <QTextBlock>
#include <QTextLayout>

SnippetText::SnippetText(QWidget* parent)
    : QPlainTextEdit(parent) {
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setWordWrapMode(QTextOption::WrapAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    document()->setDocumentMargin(0);
}

void SnippetText::setSnippet(const QString& text) {
    if (text == toPlainText())
        return;
    setPlainText(text);
    fitHeight();
}

void SnippetText::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void SnippetText::fitHeight() {
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
    const int height = lines * fontMetrics().lineSpacing() + 6;
    if (height != this->height())
        setFixedHeight(height);
}
