#include "Orvane/favicons/PreviewProtocol.h"

#include <QJsonDocument>

namespace PreviewProtocol {

QByteArray message(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QList<QJsonObject> Reader::read(const QByteArray& bytes) {
    QList<QJsonObject> messages;
    if (overflowed_)
        return messages;
    pending_ += bytes;
    qsizetype start = 0;
    for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n', start)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(
            QByteArray::fromRawData(pending_.constData() + start, end - start), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            messages.append(document.object());
        start = end + 1;
    }
    pending_.remove(0, start);
    if (pending_.size() > maxLineSize_) {
        overflowed_ = true;
        pending_.clear();
    }
    return messages;
}

} // namespace PreviewProtocol
