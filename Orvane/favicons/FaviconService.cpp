#include "Orvane/favicons/FaviconService.h"

#include "Orvane/platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>

namespace {
const QString fixedIconResource = QStringLiteral(":/favicons/Medium-Avatar.png");
// the characters a URL path may carry unencoded, besides letters and digits
const QByteArray pathAllowed = QByteArrayLiteral("!$&'()*+,-./:;=@_~");
// an icon body larger than this is no icon; a hostile site cannot fill the memory
constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The image URL a JSON reply of the favicon service names: "url", else "sourceUrl".
std::optional<QUrl> namedImageURL(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject reply = document.object();
    std::optional<QString> named;
    for (const QLatin1String member : {QLatin1String("url"), QLatin1String("sourceUrl")}) {
        const QJsonValue value = reply.value(member);
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isString())
            return std::nullopt; // a reply of another shape names nothing
        if (!named)
            named = value.toString();
    }
    if (!named)
        return std::nullopt;
    const QUrl url(*named, QUrl::StrictMode);
    // only a web address may be fetched on a reply's word: never a file or another scheme
    if (!url.isValid() || url.host().isEmpty() || !isWebScheme(url))
        return std::nullopt;
    return url;
}

} // namespace

QString FaviconService::serviceAddress(const UserDefaults& defaults) {
    QString address = defaults.stringValue(serviceAddressKey).trimmed();
    for (const QLatin1String scheme : {QLatin1String("https://"), QLatin1String("http://")}) {
        if (address.startsWith(scheme, Qt::CaseInsensitive))
            address = address.mid(scheme.size());
    }
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

namespace {
// The user's proxy settings, as every desktop program's HTTP client honours them.
class SystemProxyFactory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        return systemProxyForQuery(query);
    }
};

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
} // namespace

const QString FaviconService::serviceAddressKey = QStringLiteral("faviconServiceAddress");
const QString FaviconService::fixedIconDomainKey = QStringLiteral("faviconFixedIconDomain");
const QString FaviconService::defaultFixedIconDomain = QStringLiteral("medium.com");
const QString FaviconService::codeHostSubstituteKey = QStringLiteral("faviconCodeHostSubstitute");
const QString FaviconService::defaultCodeHostSubstitute = QStringLiteral("github.com");

FaviconService::FaviconService(UserDefaults& defaults, QNetworkAccessManager* network,
                               Options options, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , network_(network)
    , options_(options) {
    cache_.setMaxCost(cacheCostLimit);
}

QNetworkAccessManager& FaviconService::network() {
    // made on the first fetch: start-up does not pay for an HTTP client it may never use
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        network_->setProxyFactory(new SystemProxyFactory);
    }
    return *network_;
}

FaviconService::~FaviconService() {
    // running fetches resume inside clear() and end before the members go
    clear();
}

QString FaviconService::setting(const QString& key, const QString& fallback) const {
    const QVariant value = defaults_.value(key);
    return value.isValid() ? value.toString().trimmed().toLower() : fallback;
}

std::optional<QString> FaviconService::normalisedHost(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid() || !isWebScheme(parsed))
        return std::nullopt;
    const QString host = parsed.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

QStringList FaviconService::hostVariants(const QString& host) {
    const QString www = QStringLiteral("www.");
    QStringList variants{host};
    if (host.startsWith(www)) {
        const QString bare = host.mid(www.size());
        if (!bare.isEmpty())
            variants.append(bare);
    } else {
        variants.append(www + host);
    }
    variants.removeDuplicates();
    return variants;
}

std::optional<FaviconService::Lookup> FaviconService::lookup(const QString& url) const {
    std::optional<QString> host = normalisedHost(url);
    if (!host)
        return std::nullopt;
    const QString fixedDomain = setting(fixedIconDomainKey, defaultFixedIconDomain);
    if (!fixedDomain.isEmpty() && host->contains(fixedDomain)) {
        const QImage fixed(fixedIconResource);
        if (!fixed.isNull())
            return Lookup{*host, fixed};
    }
    if (host->contains(QLatin1String("github"))) {
        const QString substitute = setting(codeHostSubstituteKey, defaultCodeHostSubstitute);
        if (!substitute.isEmpty())
            host = substitute;
    }
    return Lookup{*host, QImage()};
}

std::optional<QString> FaviconService::cacheKey(const QString& url, int pixelSize) const {
    const std::optional<Lookup> found = lookup(url);
    if (!found)
        return std::nullopt;
    return found->host + QLatin1Char('#') + QString::number(pixelSize);
}

QStringList FaviconService::candidateURLs(const QString& host, int pixelSize) const {
    const QStringList variants = hostVariants(host);
    const QString size = QString::number(pixelSize);
    QStringList urls;
    const QString service = serviceAddress(defaults_);
    if (!service.isEmpty()) {
        for (const QString& variant : variants) {
            // the host is a path segment of the service: encoded, then the parameters directly
            const QString encoded =
                QString::fromLatin1(QUrl::toPercentEncoding(variant, pathAllowed));
            for (const QLatin1String scheme : {QLatin1String("https"), QLatin1String("http")}) {
                const QString base =
                    scheme + QLatin1String("://") + service + QLatin1Char('/') + encoded;
                urls.append(base + QLatin1String("&format=png&size=") + size);
                urls.append(base + QLatin1String("&response=json&size=") + size);
            }
        }
    }
    for (const QString& variant : variants) {
        urls.append(QLatin1String("https://") + variant + QLatin1String("/favicon.ico"));
        urls.append(QLatin1String("https://") + variant + QLatin1String("/apple-touch-icon.png"));
        urls.append(QLatin1String("http://") + variant + QLatin1String("/favicon.ico"));
    }
    return urls;
}

QCoro::Task<std::optional<QImage>> FaviconService::fetchFavicon(QString url, int pixelSize) {
    const std::optional<Lookup> found = lookup(url);
    if (!found)
        co_return std::nullopt;
    if (!found->fixedIcon.isNull())
        co_return found->fixedIcon; // not cached: the resources hold it anyway
    const QString key = found->host + QLatin1Char('#') + QString::number(pixelSize);
    if (const QImage* cached = cache_.object(key))
        co_return *cached;
    if (const std::shared_ptr<Fetch> running = inFlight_.find(key)) {
        auto waiting = running->wait();
        std::optional<QImage> shared = co_await waiting;
        co_return shared;
    }

    const std::shared_ptr<Fetch> fetch = inFlight_.start(key);
    auto fetching = runFetch(found->host, pixelSize, fetch);
    std::optional<QImage> image = co_await fetching;
    if (fetch->isCancelled())
        image.reset(); // cleared meanwhile: nothing is cached
    else if (image)
        store(key, *image);
    inFlight_.finish(key, fetch, image);
    co_return image;
}

QCoro::Task<std::optional<QImage>> FaviconService::runFetch(QString host, int pixelSize,
                                                            std::shared_ptr<Fetch> fetch) {
    // one candidate after another, never in parallel
    for (const QString& text : candidateURLs(host, pixelSize)) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        auto trying = fetchCandidate(url, fetch, true);
        std::optional<QImage> image = co_await trying;
        if (fetch->isCancelled())
            co_return std::nullopt;
        if (image)
            co_return image;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QImage>>
FaviconService::fetchCandidate(QUrl url, std::shared_ptr<Fetch> fetch, bool followJSON) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network().get(request));
    fetch->setCancel([raw = QPointer<QNetworkReply>(reply.get())] {
        if (raw)
            raw->abort();
    });
    // the whole request, not just a pause in it: a trickling site cannot hold the chain
    QTimer::singleShot(int(options_.candidateTimeout * 1000.0 + 0.5), reply.get(),
                       [raw = reply.get()] { raw->abort(); });
    connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
            [raw = reply.get()](qint64 received, qint64) {
                if (received > maxBodyBytes)
                    raw->abort();
            });
    co_await reply.get();
    if (fetch->isCancelled() || reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        co_return std::nullopt;
    const QByteArray body = reply->readAll();
    QImage image = QImage::fromData(body);
    if (!image.isNull())
        co_return image;
    if (!followJSON)
        co_return std::nullopt;
    const std::optional<QUrl> named = namedImageURL(body);
    if (!named)
        co_return std::nullopt;
    auto following = fetchCandidate(*named, fetch, false);
    co_return co_await following;
}

void FaviconService::store(const QString& key, const QImage& image) {
    const qsizetype cost = image.sizeInBytes() > 0 ? image.sizeInBytes() : fallbackCost;
    // QCache bounds the cost; the count bound drops the oldest entries still held
    const auto held = std::find(insertionOrder_.begin(), insertionOrder_.end(), key);
    if (held != insertionOrder_.end())
        insertionOrder_.erase(held);
    while (cache_.count() >= cacheCountLimit && !insertionOrder_.empty()) {
        cache_.remove(insertionOrder_.front());
        insertionOrder_.pop_front();
    }
    if (cache_.insert(key, new QImage(image), cost))
        insertionOrder_.push_back(key);
    // keys the cache evicted on its own are forgotten now and then
    if (qsizetype(insertionOrder_.size()) > 2 * cacheCountLimit) {
        std::erase_if(insertionOrder_, [this](const QString& k) { return !cache_.contains(k); });
    }
}

void FaviconService::clear() {
    cache_.clear();
    insertionOrder_.clear();
    inFlight_.cancelAll(); // each running request is aborted and its fetch ends with none
}
