#include "Orvane/favicons/FaviconService.h"

#include "Orvane/platform/UserDefaults.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <coroutine>

namespace {
const QString fixedIconResource = QStringLiteral(":/favicons/Medium-Avatar.png");
// the characters a URL path may carry unencoded, besides letters and digits
const QByteArray pathAllowed = QByteArrayLiteral("!$&'()*+,-./:;=@_~");
constexpr qint64 maxBodyBytes = FaviconService::maxBodyBytes;

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The image URL a JSON reply of the favicon service names: "url", else "sourceUrl".
std::optional<QString> namedImageURL(const QByteArray& body) {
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
    return named;
}

// A redirect or a named image may lead only to http(s), never from https down to http, and to a
// local host only when it is the host the request was for (a local site's own icon files).
bool mayGoTo(const QUrl& target, const QUrl& from, const QString& ownHost) {
    if (!target.isValid() || target.host().isEmpty() || !isWebScheme(target))
        return false;
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = target.host().toLower();
    if (!ownHost.isEmpty() && host == ownHost)
        return true;
    return !FaviconService::isLocalHost(host);
}

// Waits for a decode on the worker threads; a cancelled fetch resumes it at once with none, as
// an aborted request does, so nothing resumes after the service is gone.
class DecodeWait {
public:
    void finish(std::optional<DecodedIcon> result) {
        if (std::exchange(done_, true))
            return;
        result_ = std::move(result);
        if (handle_)
            std::exchange(handle_, {}).resume();
    }
    bool await_ready() const noexcept { return done_; }
    void await_suspend(std::coroutine_handle<> handle) { handle_ = handle; }
    std::optional<DecodedIcon> await_resume() { return std::move(result_); }

private:
    bool done_ = false;
    std::coroutine_handle<> handle_;
    std::optional<DecodedIcon> result_;
};

struct DecodeAwaiter {
    std::shared_ptr<DecodeWait> wait;
    bool await_ready() const noexcept { return wait->await_ready(); }
    void await_suspend(std::coroutine_handle<> handle) { wait->await_suspend(handle); }
    std::optional<DecodedIcon> await_resume() { return wait->await_resume(); }
};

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

bool FaviconService::isLocalAddress(const QHostAddress& given) {
    bool mapped = false;
    const quint32 v4mapped = given.toIPv4Address(&mapped);
    const QHostAddress address = mapped ? QHostAddress(v4mapped) : given;
    if (address.isNull() || address.isLoopback() || address.isLinkLocal() ||
        address.isMulticast() || address.isBroadcast())
        return true;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 a = address.toIPv4Address();
        const auto in = [a](quint32 network, int bits) {
            return (a >> (32 - bits)) == (network >> (32 - bits));
        };
        return in(0x00000000, 8) ||  // "this network", 0.0.0.0
               in(0x0a000000, 8) ||  // 10/8
               in(0x64400000, 10) || // 100.64/10, shared (carrier) space
               in(0xac100000, 12) || // 172.16/12
               in(0xc0a80000, 16) || // 192.168/16
               in(0xc0000000, 24);   // 192.0.0/24, protocol assignments
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const bool unspecified =
        std::all_of(std::begin(bytes.c), std::end(bytes.c), [](quint8 byte) { return byte == 0; });
    return unspecified || address.isUniqueLocalUnicast() || address.isSiteLocal() ||
           (bytes.c[0] == 0x64 && bytes.c[1] == 0xff && bytes.c[2] == 0x9b); // NAT64 of any v4
}

bool FaviconService::isLocalHost(const QString& host) {
    QString name = host.toLower();
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(name);
    return !address.isNull() && isLocalAddress(address);
}

namespace {
// The largest side of the images an ICO (or CUR) file holds, read from each image's own header:
// the directory's one-byte sizes say at most 256 whatever the image inside is (a PNG within may
// be 5000 pixels wide). None for a body that is no ICO; -1 for one that cannot be read.
std::optional<qint64> largestIconSide(QByteArrayView body) {
    const auto le16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(body.data() + at); };
    const auto le32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(body.data() + at); };
    if (body.size() < 6 || le16(0) != 0 || (le16(2) != 1 && le16(2) != 2))
        return std::nullopt;
    const int count = le16(4);
    if (count == 0 || body.size() < 6 + 16 * qsizetype(count))
        return -1;
    qint64 largest = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + 16 * qsizetype(i);
        const qint64 size = le32(entry + 8);
        const qint64 offset = le32(entry + 12);
        if (offset < 0 || size < 24 || offset + size > body.size())
            return -1;
        const QByteArrayView image = body.sliced(offset, size);
        if (image.startsWith("\x89PNG\r\n\x1a\n")) {
            largest = std::max<qint64>({largest, qFromBigEndian<quint32>(image.data() + 16),
                                        qFromBigEndian<quint32>(image.data() + 20)});
        } else {
            // a bitmap's header: the height counts the image and its mask
            largest = std::max<qint64>(
                {largest, qAbs(qint64(qFromLittleEndian<qint32>(image.data() + 4))),
                 qAbs(qint64(qFromLittleEndian<qint32>(image.data() + 8))) / 2});
        }
    }
    return largest;
}
} // namespace

DecodedIcon FaviconService::decodeIcon(const QByteArray& body, int pixelSize, bool readJSON) {
    DecodedIcon decoded;
    if (body.size() > maxBodyBytes)
        return decoded;
    if (const std::optional<qint64> side = largestIconSide(body)) {
        if (*side < 0 || *side > maxImageSide)
            return decoded;
    }
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    // the header first: a small file may describe a huge image
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        if (size.width() > maxImageSide || size.height() > maxImageSide)
            return decoded; // refused, and not JSON either
        const int side = std::max(1, pixelSize);
        if (size.width() > side || size.height() > side)
            reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo({1, 1}));
        QImage image = reader.read();
        if (!image.isNull() && (image.width() > side || image.height() > side))
            image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        decoded.image = std::move(image);
        if (!decoded.image.isNull())
            return decoded;
    }
    // an image whose size cannot be read beforehand is not decoded at all
    if (readJSON) {
        if (std::optional<QString> named = namedImageURL(body))
            decoded.namedURL = std::move(*named);
    }
    return decoded;
}

QStringList FaviconService::hostVariants(const QString& host) {
    const QString www = QStringLiteral("www.");
    // an address has no "www." twin: "www.10.0.0.1" is a name of another host entirely
    if (!QHostAddress(host).isNull())
        return {host};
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
    QStringList urls;
    for (const Candidate& candidate : candidates(host, pixelSize))
        urls.append(candidate.url);
    return urls;
}

QList<FaviconService::Candidate> FaviconService::candidates(const QString& host,
                                                            int pixelSize) const {
    const QStringList variants = hostVariants(host);
    const QString size = QString::number(pixelSize);
    QList<Candidate> urls;
    const QString service = serviceAddress(defaults_);
    if (!service.isEmpty()) {
        for (const QString& variant : variants) {
            // the host is a path segment of the service: encoded, then the parameters directly
            const QString encoded =
                QString::fromLatin1(QUrl::toPercentEncoding(variant, pathAllowed));
            for (const QLatin1String scheme : {QLatin1String("https"), QLatin1String("http")}) {
                const QString base =
                    scheme + QLatin1String("://") + service + QLatin1Char('/') + encoded;
                urls.append({base + QLatin1String("&format=png&size=") + size, true});
                urls.append({base + QLatin1String("&response=json&size=") + size, true});
            }
        }
    }
    for (const QString& variant : variants) {
        urls.append({QLatin1String("https://") + variant + QLatin1String("/favicon.ico")});
        urls.append({QLatin1String("https://") + variant + QLatin1String("/apple-touch-icon.png")});
        urls.append({QLatin1String("http://") + variant + QLatin1String("/favicon.ico")});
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
    for (const Candidate& candidate : candidates(host, pixelSize)) {
        const QUrl url(candidate.url, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        // a site's own /favicon.ico answering JSON names nothing: only the service is trusted so
        auto trying = fetchCandidate(url, fetch, pixelSize, candidate.fromService);
        std::optional<QImage> image = co_await trying;
        if (fetch->isCancelled())
            co_return std::nullopt;
        if (image)
            co_return image;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QImage>> FaviconService::fetchCandidate(QUrl url,
                                                                  std::shared_ptr<Fetch> fetch,
                                                                  int pixelSize, bool followJSON) {
    QNetworkRequest request(url);
    // each redirect is looked at: it may not lead into the local network
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network().get(request));
    const QString ownHost = url.host().toLower();
    connect(reply.get(), &QNetworkReply::redirected, reply.get(),
            [raw = reply.get(), ownHost, from = url](const QUrl& target) {
                if (mayGoTo(from.resolved(target), from, ownHost))
                    emit raw->redirectAllowed();
                else
                    raw->abort();
            });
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
    reply.reset();

    // decoded on a worker thread; a cancel resumes this at once with nothing
    auto wait = std::make_shared<DecodeWait>();
    auto* watcher = new QFutureWatcher<DecodedIcon>;
    connect(watcher, &QFutureWatcher<DecodedIcon>::finished, watcher, [watcher, wait] {
        wait->finish(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&FaviconService::decodeIcon, body, pixelSize, followJSON));
    fetch->setCancel([wait] { wait->finish(std::nullopt); });
    // named, not a temporary: GCC 12 may destroy a co_await operand's temporaries twice
    DecodeAwaiter decoding{wait};
    const std::optional<DecodedIcon> decoded = co_await decoding;
    if (fetch->isCancelled() || !decoded)
        co_return std::nullopt;
    if (!decoded->image.isNull())
        co_return decoded->image;
    if (!followJSON || decoded->namedURL.isEmpty())
        co_return std::nullopt;
    const QUrl named(decoded->namedURL, QUrl::StrictMode);
    // only a public web address may be fetched on the service's word: never a file, another
    // scheme, or a host of this machine or its network
    if (!named.isValid() || named.host().isEmpty() || !isWebScheme(named) ||
        isLocalHost(named.host()))
        co_return std::nullopt;
    auto following = fetchCandidate(named, fetch, pixelSize, false);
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
