#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The text styles and buttons of the onboarding and permission screens, in one place so that
// every page speaks the same visual language.
namespace ScreenStyle {
enum class Text { title, title2, title3, headline, body, callout, caption };

QFont font(Text style, bool bold = false);
QColor secondary(const QWidget* widget);
// A label of `style`, wrapped and centred unless `leading`.
QLabel* label(const QString& text, Text style, QWidget* parent, bool bold = false,
              bool leading = false);
void useColour(QWidget* widget, const QColor& colour);
// A filled button in `tint` (the accent colour by default), 128 x 28 or larger.
QPushButton* prominentButton(const QString& text, QWidget* parent, const QColor& tint = {});
void setTint(QPushButton* button, const QColor& tint);
QPushButton* borderedButton(const QString& text, QWidget* parent);
// A rounded panel named `name`, filled with `background` (a style sheet colour).
QFrame* roundedBox(const QString& name, const QString& background, int radius, QWidget* parent);
} // namespace ScreenStyle
