#include "Orvane/support/Signpost.h"

#include <QHash>
#include <QLoggingCategory>

#include <memory>
#include <mutex>

namespace {
// QLoggingCategory keeps a pointer to its name, so names and categories live together for good.
struct NamedCategory {
    QByteArray name;
    std::unique_ptr<QLoggingCategory> category;
};

const QLoggingCategory* categoryNamed(const QString& fullName) {
    static std::mutex mutex;
    // never destroyed: a log line may be written while the process exits
    static auto* categories = new QHash<QString, NamedCategory*>;
    std::lock_guard guard(mutex);
    if (auto* found = categories->value(fullName))
        return found->category.get();
    auto* entry = new NamedCategory{fullName.toUtf8(), nullptr};
    entry->category = std::make_unique<QLoggingCategory>(entry->name.constData(), QtInfoMsg);
    categories->insert(fullName, entry);
    return entry->category.get();
}
} // namespace

Signpost::Signpost(const QString& subsystem, const QString& category)
    : category_(categoryNamed(subsystem + u'.' + category)) {}

Signpost::Interval Signpost::begin(const char* name, const QString& message) const {
    Interval interval(category_, name);
    if (interval.isEnabled())
        QMessageLogger().debug(*category_).noquote() << name << "begin:" << message;
    return interval;
}

Signpost::Interval::Interval(const QLoggingCategory* category, const char* name)
    : category_(category)
    , name_(name)
    , start_(std::chrono::steady_clock::now()) {}

bool Signpost::Interval::isEnabled() const {
    return category_ && category_->isDebugEnabled();
}

void Signpost::Interval::end(const QString& message) {
    if (ended_)
        return;
    ended_ = true;
    if (!isEnabled())
        return;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
            .count();
    QMessageLogger().debug(*category_).noquote()
        << name_ << "end:" << message << QStringLiteral("(%1 ms)").arg(ms, 0, 'f', 3);
}
