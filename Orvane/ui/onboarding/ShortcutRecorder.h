#pragma once

#include <QKeySequence>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// Records a new shortcut for a named global hotkey. A click starts recording; the next key with
// a modifier (or a function key) is offered to the hotkey facility, Escape cancels. When the
// facility cannot take the shortcut (another program holds it) the old one stays and the
// recorder says why underneath. A current shortcut that opens nothing is marked unavailable,
// with the reason, until the user records one that works.
class ShortcutRecorder final : public QWidget {
    Q_OBJECT
public:
    // What the recorder needs of the hotkey facility.
    struct Backend {
        std::function<QKeySequence()> current;
        // Makes `shortcut` the hotkey's; the reason it was refused, or none when it took effect.
        std::function<std::optional<QString>(const QKeySequence& shortcut)> setShortcut;
        // Why the current shortcut opens nothing, or none while it works.
        std::function<std::optional<QString>()> problem;
        // Calls `changed`, for as long as `context` lives, when the shortcut or its state
        // changes elsewhere (another recorder, the system).
        std::function<void(QObject* context, std::function<void()> changed)> observe;
    };

    ShortcutRecorder(const QString& label, Backend backend, QWidget* parent = nullptr);

    bool isRecording() const { return recording_; }
    // Why the last shortcut offered was refused; empty after one was taken.
    QString errorText() const;
    // Why the current shortcut opens nothing; empty while it works.
    QString problemText() const;
    bool isMarkedUnavailable() const;
    // The shortcut as the button shows it, e.g. "Alt+Tab".
    QString shortcutText() const;

    void setLabelFont(const QFont& font);

    // Starts recording as a click on the button does.
    void startRecording();
    // What a key press while recording does (also reached from the key events).
    void offer(const QKeySequence& shortcut);

signals:
    void shortcutChanged(const QKeySequence& shortcut);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopRecording();
    void refresh();

    Backend backend_;
    QLabel* label_;
    QPushButton* button_;
    QLabel* error_;
    QLabel* problem_;
    bool recording_ = false;
};
