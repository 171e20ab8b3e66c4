#include "Orvane/model/BrowserTab.h"

#include "Orvane/model/BrowserDefinition.h"

#include <QHashFunctions>
#include <QRegularExpression>

QString BrowserTab::makeId(const QUuid& providerId, qint64 windowId,
                           const std::optional<QString>& windowIdString, qint64 windowIndex,
                           qint64 tabIndex) {
    QString windowPart;
    if (windowIdString && !windowIdString->isEmpty())
        windowPart = *windowIdString;
    else if (windowId != 0)
        windowPart = u'w' + QString::number(windowId);
    else
        windowPart = u'i' + QString::number(windowIndex);
    return canonicalUuidText(providerId) + u'|' + windowPart + u'|' + QString::number(tabIndex);
}

bool BrowserTab::isWellFormedId(const QString& id) {
    // numbers in plain decimal; Arc's window and space ids never hold a bar
    static const QRegularExpression form(QStringLiteral(
        R"(\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})"
        R"(\|(?:[wi]-?(?:0|[1-9][0-9]*)|[^|]*\|\|\|\|[^|]*\|\|\|\|-?(?:0|[1-9][0-9]*)))"
        R"(\|-?(?:0|[1-9][0-9]*)\z)"));
    return form.match(id).hasMatch();
}

size_t qHash(const BrowserTab& tab, size_t seed) {
    return qHash(tab.id, seed);
}
