#pragma once

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// The user's settings: registered defaults held in memory (registered at every launch, never
// written) over a settings file. Emits didChange after every write.
class UserDefaults final : public QObject {
    Q_OBJECT
public:
    // The file in the user's config directory (organisation and application "Orvane").
    UserDefaults();
    // A settings file of its own (tests).
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults() override;

    static UserDefaults& shared();

    void registerDefaults(const QVariantMap& defaults);

    // The stored value, else the registered default, else an invalid value.
    QVariant value(const QString& key) const;
    bool boolValue(const QString& key) const { return value(key).toBool(); }
    int intValue(const QString& key) const { return value(key).toInt(); }
    QByteArray dataValue(const QString& key) const { return value(key).toByteArray(); }
    QString stringValue(const QString& key) const { return value(key).toString(); }
    // Whether a value is stored (registered defaults do not count).
    bool contains(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool value) { setValue(key, value); }
    void setInt(const QString& key, int value) { setValue(key, value); }
    void setData(const QString& key, const QByteArray& value) { setValue(key, value); }
    void remove(const QString& key);

signals:
    void didChange();

private:
    std::unique_ptr<QSettings> settings_;
    QVariantMap registered_;
};
