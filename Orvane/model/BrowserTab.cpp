#include "Orvane/model/BrowserTab.h"

#include "Orvane/model/BrowserDefinition.h"

#include <QHashFunctions>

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

size_t qHash(const BrowserTab& tab, size_t seed) {
    return qHash(tab.id, seed);
}
