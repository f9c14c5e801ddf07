#include "net/http_client.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <atomic>
#include <mutex>

namespace oxa::gui {
namespace {

constexpr const char* kUserAgent = "Fendrel Free 1.x updater";

class QtHttpClient final : public HttpClient {
  public:
    explicit QtHttpClient(const HttpSettings& settings) : settings_(settings) {
        if (settings.proxy.useProxy) {
            QNetworkProxy proxy(QNetworkProxy::HttpProxy,
                                QString::fromStdString(settings.proxy.proxyServer),
                                settings.proxy.proxyPort);
            if (settings.proxy.proxyAutentification) {
                proxy.setUser(QString::fromStdString(settings.proxy.proxyLogin));
                proxy.setPassword(QString::fromStdString(settings.proxy.proxyPassword));
            }
            manager_.setProxy(proxy);
        } else {
            manager_.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        }
        QObject::connect(&manager_, &QNetworkAccessManager::authenticationRequired,
                         [this](QNetworkReply*, QAuthenticator* auth) {
                             if (settings_.user.empty() || ++authTries_ > settings_.maxAuthRetries)
                                 return;
                             auth->setUser(QString::fromStdString(settings_.user));
                             auth->setPassword(QString::fromStdString(settings_.password));
                         });
        QObject::connect(&manager_, &QNetworkAccessManager::proxyAuthenticationRequired,
                         [this](const QNetworkProxy&, QAuthenticator* auth) {
                             const UpdateParams& p = settings_.proxy;
                             if (!p.proxyAutentification ||
                                 ++proxyTries_ > settings_.maxAuthRetries)
                                 return;
                             auth->setUser(QString::fromStdString(p.proxyLogin));
                             auth->setPassword(QString::fromStdString(p.proxyPassword));
                         });
    }

    HttpReply Get(const std::string& url, std::optional<HttpRange> range,
                  const std::function<void(std::uint64_t, std::uint64_t)>& progress) override {
        QNetworkRequest request(QUrl(QString::fromStdString(url)));
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(settings_.maxRedirects);
        request.setTransferTimeout(static_cast<int>(settings_.readTimeout.count()));
        request.setRawHeader("Cache-Control", "no-cache");
        request.setRawHeader("Pragma", "no-cache");
        request.setRawHeader("Accept", "*/*");
        request.setRawHeader("User-Agent", kUserAgent);
        request.setRawHeader("Content-Type", "text/html");
        request.setRawHeader("Accept-Encoding", "identity");
        if (range) {
            request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(range->first) +
                                              "-" + QByteArray::number(range->last));
        }
        authTries_ = 0;
        proxyTries_ = 0;
        if (aborted_) return Failed("stopped"); // a stopped run asks nothing more

        QNetworkReply* reply = manager_.get(request);
        {
            const std::lock_guard lock(mutex_);
            current_ = reply;
        }
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (progress) {
            QObject::connect(reply, &QNetworkReply::downloadProgress,
                             [&](qint64 received, qint64 total) {
                                 progress(static_cast<std::uint64_t>(std::max<qint64>(0, received)),
                                          static_cast<std::uint64_t>(std::max<qint64>(0, total)));
                             });
        }
        if (!reply->isFinished()) loop.exec();
        {
            const std::lock_guard lock(mutex_);
            current_ = nullptr;
        }
        HttpReply answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
        answer.body.assign(body.constData(), static_cast<std::size_t>(body.size()));
        if (reply->error() != QNetworkReply::NoError) {
            answer.error = reply->errorString().toStdString();
        } else {
            answer.ok = answer.status >= 200 && answer.status < 300;
            if (!answer.ok) answer.error = "HTTP " + std::to_string(answer.status);
        }
        if (answer.status == 206) answer.rangeStart = RangeStart(reply->rawHeader("Content-Range"));
        reply->deleteLater();
        return answer;
    }

    void Abort() override {
        aborted_ = true;
        const std::lock_guard lock(mutex_);
        if (current_)
            QMetaObject::invokeMethod(current_.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }

  private:
    static HttpReply Failed(std::string why) {
        HttpReply reply;
        reply.error = std::move(why);
        return reply;
    }
    // "bytes 100-199/1000" -> 100.
    static std::optional<std::uint64_t> RangeStart(const QByteArray& header) {
        if (!header.startsWith("bytes ")) return std::nullopt;
        const QByteArray rest = header.mid(6);
        const qsizetype dash = rest.indexOf('-');
        if (dash <= 0) return std::nullopt;
        bool ok = false;
        const qulonglong start = rest.left(dash).toULongLong(&ok);
        return ok ? std::optional<std::uint64_t>(start) : std::nullopt;
    }

    HttpSettings settings_;
    QNetworkAccessManager manager_;
    int authTries_ = 0;
    int proxyTries_ = 0;
    std::atomic<bool> aborted_{false};
    std::mutex mutex_;
    QPointer<QNetworkReply> current_;
};

} // namespace

std::unique_ptr<HttpClient> MakeHttpClient(const HttpSettings& settings) {
    return std::make_unique<QtHttpClient>(settings);
}

} // namespace oxa::gui
