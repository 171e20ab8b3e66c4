#pragma once

#include <QPlainTextEdit>

// A snippet shown in full: read-only, selectable, wrapped anywhere (a JSON snippet has no blanks
// to wrap at), as tall as its lines, with no frame of its own.
class SnippetText final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SnippetText(QWidget* parent = nullptr);
    void setSnippet(const QString& text);
    QString snippet() const { return toPlainText(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
};
