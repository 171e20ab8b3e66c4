#include "Orvane/platform/apps/ApplicationRegistry.h"

#include "Orvane/platform/apps/SystemEvents.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

ApplicationRegistry::ApplicationRegistry() {
    applications_ << std::make_shared<SystemEvents>(this);
}

ApplicationRegistry::~ApplicationRegistry() {
    // browsers a test still holds must not call back into a registry that is gone
    for (const auto& app : applications_) {
        if (auto browser = std::dynamic_pointer_cast<InMemoryBrowser>(app))
            browser->setActivationObserver({});
    }
}

std::shared_ptr<ApplicationRegistry> ApplicationRegistry::fromFixture(const QJsonObject& fixture,
                                                                      QString* error) {
    const QJsonValue apps = fixture.value(QLatin1String("applications"));
    if (!apps.isArray()) {
        if (error)
            *error = QStringLiteral("the fixture needs an \"applications\" array");
        return nullptr;
    }
    auto registry = std::make_shared<ApplicationRegistry>();
    for (const QJsonValue& value : apps.toArray()) {
        if (!value.isObject()) {
            if (error)
                *error = QStringLiteral("every application must be an object");
            return nullptr;
        }
        auto browser = InMemoryBrowser::fromFixture(value.toObject(), error);
        if (!browser)
            return nullptr;
        if (registry->application(browser->name())) {
            if (error)
                *error = QStringLiteral("application \"%1\" is listed twice").arg(browser->name());
            return nullptr;
        }
        registry->add(browser);
    }
    return registry;
}

std::shared_ptr<ApplicationRegistry> ApplicationRegistry::fromFixtureFile(const QString& path,
                                                                          QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return nullptr;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        if (error) {
            *error = QStringLiteral("%1 is not a JSON object: %2")
                         .arg(path, parseError.error == QJsonParseError::NoError
                                        ? QStringLiteral("top level is not an object")
                                        : parseError.errorString());
        }
        return nullptr;
    }
    return fromFixture(document.object(), error);
}

QJsonObject ApplicationRegistry::toFixture() const {
    QJsonArray apps;
    for (const QString& name : names()) {
        if (const auto browser = this->browser(name))
            apps.append(browser->toFixture());
    }
    return QJsonObject{{"applications", apps}};
}

bool ApplicationRegistry::writeFixtureFile(const QString& path, QString* error) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(toFixture()).toJson(QJsonDocument::Indented)) < 0 ||
        !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void ApplicationRegistry::add(std::shared_ptr<ScriptableApplication> application) {
    if (auto browser = std::dynamic_pointer_cast<InMemoryBrowser>(application))
        browser->setActivationObserver([this](const QString& name) { browserActivated(name); });
    std::lock_guard guard(mutex_);
    for (auto& existing : applications_) {
        if (existing->name() == application->name()) {
            existing = std::move(application);
            return;
        }
    }
    applications_ << std::move(application);
}

void ApplicationRegistry::remove(const QString& name) {
    if (auto browser = this->browser(name))
        browser->setActivationObserver({});
    std::lock_guard guard(mutex_);
    applications_.removeIf([&](const auto& app) { return app->name() == name; });
}

std::shared_ptr<ScriptableApplication> ApplicationRegistry::application(const QString& name) const {
    std::lock_guard guard(mutex_);
    for (const auto& app : applications_) {
        if (app->name() == name)
            return app;
    }
    return nullptr;
}

std::shared_ptr<InMemoryBrowser> ApplicationRegistry::browser(const QString& name) const {
    return std::dynamic_pointer_cast<InMemoryBrowser>(application(name));
}

QStringList ApplicationRegistry::names() const {
    std::lock_guard guard(mutex_);
    QStringList names;
    for (const auto& app : applications_)
        names << app->name();
    return names;
}

bool ApplicationRegistry::isRunning(const QString& name) const {
    const auto app = application(name);
    return app && app->isRunning();
}

void ApplicationRegistry::browserActivated(const QString& name) {
    // one application is frontmost at a time
    for (const QString& other : names()) {
        if (other == name)
            continue;
        if (const auto browser = this->browser(other))
            browser->setFrontmost(false);
    }
}
