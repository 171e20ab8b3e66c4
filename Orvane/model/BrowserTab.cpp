#include "Orvane/model/BrowserTab.h"

#include "Orvane/model/BrowserDefinition.h"

#include <QHashFunctions>
#include <QRegularExpression>

QString BrowserTab::makeId(const QUuid& providerId, qint64 windowId,
                           const std::optional<QString>& windowIdString, qint64 windowIndex,
                           qint64 tabIndex) {
    // made for every tab of every listing: one text, written in place
    QString id;
    id.reserve(64);
    id += canonicalUuidText(providerId);
    id += u'|';
    if (windowIdString && !windowIdString->isEmpty()) {
        id += *windowIdString;
    } else {
        id += windowId != 0 ? u'w' : u'i';
        id += QString::number(windowId != 0 ? windowId : windowIndex);
    }
    id += u'|';
    id += QString::number(tabIndex);
    return id;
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
