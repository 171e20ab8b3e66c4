// Feeds arbitrary answers to the listing readers of the three script families (Chromium, WebKit,
// Arc) and checks what they promise: no more tabs than lines, every tab of the browser asked,
// and every id of the form Orvane issues (an id with a forged window part would let close_tab
// look in another window). Then the same bytes, cut into fields, are escaped as the scripts
// escape them: reading the line back must give exactly those fields. A broken promise aborts.
#include "FuzzSupport.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/providers/ArcBrowserProvider.h"
#include "Orvane/providers/ChromiumBrowserProvider.h"
#include "Orvane/providers/ListingAnswer.h"
#include "Orvane/providers/WebKitBrowserProvider.h"

#include <cstdint>

using fuzz::check;

namespace {
// What the scripts' escaping does to one field: "\" → "\\", "|" → "\|", line feed → "\n".
QString escaped(const QString& field) {
    QString out;
    for (const QChar c : field) {
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'|')
            out += QLatin1String("\\|");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out;
}

void checkTabs(const QList<BrowserTab>& tabs, const QString& answer,
               const BrowserDefinition& browser) {
    check(tabs.size() <= answer.count(u'\n') + 1);
    for (const BrowserTab& tab : tabs) {
        check(tab.providerId == browser.id);
        check(tab.browserName == browser.name);
        check(BrowserTab::isWellFormedId(tab.id));
        check(tab.id == BrowserTab::makeId(tab.providerId, tab.windowId, tab.windowIdString,
                                           tab.windowIndex, tab.tabIndex));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString answer = QString::fromUtf8(bytes);
    const QList<BrowserDefinition>& catalogue = BrowserDefinition::supportedBrowsers();
    checkTabs(ChromiumBrowserProvider::readListing(answer, catalogue.at(1)), answer,
              catalogue.at(1));
    checkTabs(WebKitBrowserProvider::readListing(answer, catalogue.at(0)), answer, catalogue.at(0));
    checkTabs(ArcBrowserProvider::readListing(answer, catalogue.at(13), true), answer,
              catalogue.at(13));
    checkTabs(ArcBrowserProvider::readListing(answer, catalogue.at(13), false), answer,
              catalogue.at(13));
    if (const std::optional<qint64> number = ListingAnswer::strictInteger(answer))
        check(QString::number(*number) == answer || answer.startsWith(u'+') ||
              answer.contains(QLatin1String("-0")) || answer.startsWith(u'0'));

    // the reader undoes the scripts' escaping exactly: fields cut at NUL, escaped, joined
    QStringList fields = answer.split(QChar(u'\0'));
    QStringList line;
    for (const QString& field : fields)
        line.append(escaped(field));
    const QString written = line.join(QLatin1String("||"));
    const QList<QStringList> read = ListingAnswer::lines(written);
    if (written.isEmpty()) {
        check(read.isEmpty());
    } else {
        check(read.size() == 1);
        check(read.first() == fields);
    }
    return 0;
}
