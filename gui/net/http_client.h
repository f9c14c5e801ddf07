// The updater's and the statistics sender's HTTP client: HTTP/1.1 GET with the program's
// headers, a read time-out, at most 15 redirects, cookies, at most 3 authentication retries,
// server basic authentication, a proxy with basic authentication, Range requests and a
// progress call per chunk. Bodies are asked for with "Accept-Encoding: identity", so the bytes
// and the ranges are the file's own.
#pragma once

#include "core/settings.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace oxa::gui {

struct HttpSettings {
    std::chrono::milliseconds readTimeout{15'000};
    int maxRedirects = 15;
    int maxAuthRetries = 3;
    UpdateParams proxy; // used when proxy.useProxy
    std::string user;   // server basic authentication when not empty
    std::string password;
};

struct HttpRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive
};

struct HttpReply {
    bool ok = false; // a 2xx answer that arrived whole
    int status = 0;  // 0 when no answer came
    std::string body;
    std::string error;                       // why it failed
    std::optional<std::uint64_t> rangeStart; // from Content-Range of a 206 answer
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // `progress` gets the bytes received so far and the total (0 when unknown).
    virtual HttpReply
    Get(const std::string& url, std::optional<HttpRange> range = std::nullopt,
        const std::function<void(std::uint64_t, std::uint64_t)>& progress = {}) = 0;
    // Ends a request under way from another thread; it and every later request answer a
    // failure.
    virtual void Abort() = 0;
};

// Over Qt Network. Create it on the thread that calls Get (a QCoreApplication must exist).
std::unique_ptr<HttpClient> MakeHttpClient(const HttpSettings& settings);

} // namespace oxa::gui
