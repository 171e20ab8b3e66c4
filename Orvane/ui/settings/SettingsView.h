#pragma once

#include "Orvane/ui/onboarding/ShortcutRecorder.h"

#include <QWidget>

class FormSection;
class LoginItem;
class QLabel;
class SegmentedPicker;
class ToggleSwitch;
class UserDefaults;

// The "General" pane: every control writes its setting as soon as it changes (no apply step)
// and follows the setting when something else writes it (the tray menu, another pane).
class SettingsView final : public QWidget {
    Q_OBJECT
public:
    SettingsView(UserDefaults& defaults, ShortcutRecorder::Backend hotkey, LoginItem& loginItem,
                 QWidget* parent = nullptr);

    // The value a control shows for `key` when nothing is stored or registered.
    static QVariant fallback(const QString& key);

private:
    ToggleSwitch* addToggle(FormSection* section, const QString& label, const char* key);
    SegmentedPicker* addPicker(FormSection* section, const QString& label,
                               const QStringList& choices, const char* key);
    QWidget* faviconsFooter();
    void setLaunchAtLogin(bool enabled);
    void refresh();

    UserDefaults& defaults_;
    LoginItem& loginItem_;
    QList<std::pair<ToggleSwitch*, QString>> toggles_;
    QList<std::pair<SegmentedPicker*, QString>> pickers_;
    ToggleSwitch* launchAtLogin_ = nullptr;
    QLabel* loginError_ = nullptr;
    QLabel* faviconSourceNote_ = nullptr;
    QLabel* faviconServiceLink_ = nullptr;
};
