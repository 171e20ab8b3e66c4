#include "Orvane/ui/onboarding/ShortcutRecorder.h"

#include "Orvane/ui/onboarding/SystemSymbol.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_Super_L ||
           key == Qt::Key_Super_R || key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R ||
           key == Qt::Key_CapsLock || key == Qt::Key_NumLock;
}

// A global shortcut without Ctrl, Alt or Super would swallow ordinary typing; function keys are
// the exception.
bool isUsableAlone(int key) {
    return key >= Qt::Key_F1 && key <= Qt::Key_F35;
}

} // namespace

ShortcutRecorder::ShortcutRecorder(const QString& label, Backend backend, QWidget* parent)
    : QWidget(parent)
    , backend_(std::move(backend))
    , label_(new QLabel(label, this))
    , button_(new QPushButton(this))
    , error_(new QLabel(this))
    , problem_(new QLabel(this)) {
    button_->setObjectName(QStringLiteral("shortcutButton"));
    button_->setMinimumSize(170, 30);
    button_->setStyleSheet(QStringLiteral(
        "QPushButton#shortcutButton { background: palette(base); border: 1px solid palette(mid);"
        " border-radius: 7px; padding: 4px 12px; font-weight: bold; }"
        "QPushButton#shortcutButton:focus { border: 2px solid #0A84FF; }"
        "QPushButton#shortcutButton[unavailable=\"true\"] { border: 2px solid #FF3B30; }"));
    button_->setFocusPolicy(Qt::StrongFocus);
    button_->installEventFilter(this);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (recording_)
            stopRecording();
        else
            startRecording();
    });
    error_->setObjectName(QStringLiteral("shortcutError"));
    error_->setWordWrap(true);
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, SymbolColors::red());
    error_->setPalette(errorPalette);
    error_->hide();
    problem_->setObjectName(QStringLiteral("shortcutProblem"));
    problem_->setWordWrap(true);
    problem_->setPalette(errorPalette);
    problem_->hide();

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label_);
    row->addStretch(1);
    row->addWidget(button_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addLayout(row);
    column->addWidget(error_);
    column->addWidget(problem_);
    if (backend_.observe)
        backend_.observe(this, [this] { refresh(); });
    refresh();
}

QString ShortcutRecorder::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

QString ShortcutRecorder::problemText() const {
    return problem_->isHidden() ? QString() : problem_->text();
}

bool ShortcutRecorder::isMarkedUnavailable() const {
    return button_->property("unavailable").toBool();
}

QString ShortcutRecorder::shortcutText() const {
    const QKeySequence current = backend_.current ? backend_.current() : QKeySequence();
    return current.isEmpty() ? tr("Record Shortcut") : current.toString(QKeySequence::NativeText);
}

void ShortcutRecorder::setLabelFont(const QFont& font) {
    label_->setFont(font);
}

void ShortcutRecorder::startRecording() {
    recording_ = true;
    button_->setText(tr("Press a shortcut…"));
    button_->setFocus(Qt::OtherFocusReason);
    button_->grabKeyboard();
}

void ShortcutRecorder::stopRecording() {
    if (recording_)
        button_->releaseKeyboard();
    recording_ = false;
    refresh();
}

void ShortcutRecorder::offer(const QKeySequence& shortcut) {
    stopRecording();
    if (shortcut.isEmpty() || !backend_.setShortcut)
        return;
    const QKeySequence previous = backend_.current ? backend_.current() : QKeySequence();
    // an unavailable shortcut recorded again is tried again: its holder may have let it go
    const bool previousWorks = !(backend_.problem && backend_.problem());
    if (shortcut == previous && previousWorks) {
        error_->hide();
        return;
    }
    if (const std::optional<QString> refusal = backend_.setShortcut(shortcut)) {
        const QString kept =
            previous.isEmpty()
                ? tr("No shortcut is set.")
                : tr("Orvane keeps %1.").arg(previous.toString(QKeySequence::NativeText));
        error_->setText(tr("%1 cannot be used: %2 %3")
                            .arg(shortcut.toString(QKeySequence::NativeText), *refusal, kept));
        error_->show();
        refresh();
        return;
    }
    error_->hide();
    refresh();
    emit shortcutChanged(shortcut);
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    // Tab and Backtab reach the button as ordinary key presses only through here: focus
    // handling would take them first
    if (watched != button_ || !recording_ ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    event->accept();
    if (event->type() == QEvent::ShortcutOverride)
        return true;
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() &
        (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    int code = key->key();
    if (code == Qt::Key_Backtab)
        code = Qt::Key_Tab; // Shift+Tab arrives as Backtab; the shortcut is Shift+Tab
    if (isModifierKey(code))
        return true;
    if (code == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        stopRecording();
        return true;
    }
    const bool hasModifier = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!hasModifier && !isUsableAlone(code)) {
        error_->setText(tr("Use Ctrl, Alt or Super with the key (or a function key)."));
        error_->show();
        return true;
    }
    offer(QKeySequence(QKeyCombination(modifiers, Qt::Key(code))));
    return true;
}

void ShortcutRecorder::refresh() {
    const std::optional<QString> problem = backend_.problem ? backend_.problem() : std::nullopt;
    problem_->setText(problem.value_or(QString()));
    problem_->setVisible(problem.has_value());
    const bool unavailable = problem.has_value() && !recording_;
    if (!recording_)
        button_->setText(unavailable ? tr("%1 (unavailable)").arg(shortcutText()) : shortcutText());
    if (button_->property("unavailable").toBool() != unavailable) {
        button_->setProperty("unavailable", unavailable);
        button_->setToolTip(unavailable ? tr("Unavailable: click to record another shortcut")
                                        : QString());
        button_->setAccessibleDescription(unavailable ? tr("Unavailable") : QString());
        button_->style()->unpolish(button_);
        button_->style()->polish(button_);
    }
}
