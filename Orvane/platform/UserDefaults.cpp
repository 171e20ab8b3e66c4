#include "Orvane/platform/UserDefaults.h"

UserDefaults::UserDefaults()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Orvane"), QStringLiteral("Orvane"))) {}

UserDefaults::UserDefaults(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::shared() {
    static auto* defaults = new UserDefaults; // lives as long as the process
    return *defaults;
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        registered_.insert(it.key(), it.value());
}

QVariant UserDefaults::value(const QString& key) const {
    const QVariant stored = settings_->value(key);
    return stored.isValid() ? stored : registered_.value(key);
}

bool UserDefaults::contains(const QString& key) const {
    return settings_->contains(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    settings_->sync();
    emit didChange();
}

void UserDefaults::remove(const QString& key) {
    settings_->remove(key);
    settings_->sync();
    emit didChange();
}
