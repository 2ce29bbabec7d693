#include "core/Generator/HTTPSession.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/Generator/CurlLibrary.hpp"
#include "core/Generator/ImageGenerators.hpp"

namespace korvanta {

namespace {

struct Transfer {
    HTTPResponse response;
    bool tooLarge = false;
    std::size_t headerBytes = 0;
};

// Keeps the answer's bytes (after any content coding is undone) up to the body limit. The string
// doubles while it is small and then takes the limit's room at once: its bytes are copied only a
// few times, and memory is touched only as bytes arrive.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string& body = transfer->response.body;
    if (length > HTTPSession::bodyLimit - body.size()) {
        transfer->tooLarge = true;
        return 0;
    }
    const std::size_t needed = body.size() + length;
    if (needed > body.capacity()) {
        constexpr std::size_t doublingUpTo = 1u << 20;
        body.reserve(needed <= doublingUpTo ? std::max(needed, 2 * body.capacity()) : HTTPSession::bodyLimit);
    }
    body.append(data, length);
    return length;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer->headerBytes += length;
    if (transfer->headerBytes > HTTPSession::headerLimit) {
        transfer->tooLarge = true;
        return 0;
    }
    std::string line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer begins (after a 100 Continue, say): forget the headers of the last one.
        transfer->response.headers.clear();
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
        return length;
    }
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    transfer->response.headers[name] = value;
    return length;
}

HTTPTransportError transportError(const CurlLibrary& curl, CURLcode code, const char* detail) {
    HTTPTransportError error;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        error.kind = HTTPTransportError::Kind::timedOut;
        error.description = "The request timed out.";
        return error;
    case CURLE_COULDNT_CONNECT:
        error.kind = HTTPTransportError::Kind::cannotConnect;
        error.description = "Could not connect to the server.";
        return error;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        error.kind = HTTPTransportError::Kind::connectionLost;
        error.description = "The network connection was lost.";
        return error;
    case CURLE_COULDNT_RESOLVE_HOST:
        error.description = "A server with the specified hostname could not be found.";
        return error;
    default:
        break;
    }
    error.description = std::string(detail != nullptr && *detail != '\0' ? detail : curl.easyStrerror(code));
    if (!error.description.empty() && error.description.back() != '.') {
        error.description += '.';
    }
    if (!error.description.empty()) {
        error.description[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(error.description[0])));
    }
    return error;
}

bool carriesKey(const HTTPRequest& request) {
    for (const auto& [name, value] : request.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower == "authorization") {
            return true;
        }
    }
    return false;
}

// Frees what the TLS layer kept for this thread once a request is over, however it ends: the
// requests run on pool threads whose end nobody waits for.
class ThreadStateRelease {
public:
    explicit ThreadStateRelease(const CurlLibrary& library) : library_(library) {}
    ThreadStateRelease(const ThreadStateRelease&) = delete;
    ThreadStateRelease& operator=(const ThreadStateRelease&) = delete;
    ~ThreadStateRelease() { library_.releaseThreadState(); }

private:
    const CurlLibrary& library_;
};

class CurlSession final : public HTTPSession {
public:
    HTTPResult send(const HTTPRequest& request) override {
        // The library comes in with the first request.
        const CurlLibrary* library = CurlLibrary::get();
        if (library == nullptr) {
            return HTTPTransportError{HTTPTransportError::Kind::other, CurlLibrary::failure()};
        }
        const CurlLibrary& lib = *library;
        const ThreadStateRelease release(lib);
        if (carriesKey(request)) {
            // A key never travels in clear beyond this computer, whatever address was given.
            const auto address = ImageGenerators::address(request.url);
            if (!address || (address->scheme != "https" && !ImageGenerators::isLoopbackHost(address->host))) {
                return HTTPTransportError{HTTPTransportError::Kind::other,
                                          "The request would send a key unencrypted to " +
                                              (address ? address->host : std::string("an address that is not https")) +
                                              "; a key goes over https only (plain http only to this computer)."};
            }
        }
        CURL* curl = lib.easyInit();
        if (curl == nullptr) {
            return HTTPTransportError{HTTPTransportError::Kind::other, "The HTTP client could not start."};
        }
        Transfer transfer;
        // A request without a time-out of its own gets a minute; the time-out bounds all of it.
        const double timeout = request.timeout > 0 && std::isfinite(request.timeout) ? request.timeout : 60;
        const long milliseconds = std::max(1L, static_cast<long>(std::ceil(std::min(timeout, 1e6) * 1000)));
        char detail[CURL_ERROR_SIZE] = {0};
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers) {
            headers = lib.slistAppend(headers, (name + ": " + value).c_str());
        }
        // No "Expect: 100-continue" round trip for large bodies.
        headers = lib.slistAppend(headers, "Expect:");

        lib.easySetopt(curl, CURLOPT_URL, request.url.c_str());
        lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        lib.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
        lib.easySetopt(curl, CURLOPT_VERBOSE, 0L);
        lib.easySetopt(curl, CURLOPT_ERRORBUFFER, detail);
        lib.easySetopt(curl, CURLOPT_HTTPHEADER, headers);
        lib.easySetopt(curl, CURLOPT_TIMEOUT_MS, milliseconds);
        lib.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds);
        // A declared length past the limit ends the transfer before its body is read.
        lib.easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bodyLimit));
        lib.easySetopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, onBody);
        lib.easySetopt(curl, CURLOPT_WRITEDATA, &transfer);
        lib.easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        lib.easySetopt(curl, CURLOPT_HEADERDATA, &transfer);
        if (request.direct) {
            // An empty proxy turns the environment's proxy variables off; no host goes through one.
            lib.easySetopt(curl, CURLOPT_PROXY, "");
            lib.easySetopt(curl, CURLOPT_NOPROXY, "*");
        }
        if (request.method == "POST") {
            lib.easySetopt(curl, CURLOPT_POST, 1L);
            lib.easySetopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            lib.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        } else if (request.method != "GET") {
            lib.easySetopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        const CURLcode code = lib.easyPerform(curl);
        long status = 0;
        lib.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        lib.slistFreeAll(headers);
        HTTPResult result;
        if (code != CURLE_OK) {
            if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
                result = HTTPTransportError{HTTPTransportError::Kind::other, "The server's answer is too large."};
            } else {
                result = transportError(lib, code, detail);
            }
        } else {
            transfer.response.status = static_cast<int>(status);
            result = std::move(transfer.response);
        }
        lib.easyCleanup(curl);
        return result;
    }
};

} // namespace

std::shared_ptr<HTTPSession> HTTPSession::shared() {
    static const std::shared_ptr<HTTPSession> session = std::make_shared<CurlSession>();
    return session;
}

} // namespace korvanta
