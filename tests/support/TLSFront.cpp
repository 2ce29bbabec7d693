/*
 * Ends TLS for loopback clients and relays the plain bytes to a backend port. The constructor
 * makes an authority and a server certificate, sets up the TLS context and the listener, and
 * starts the accept thread last. That thread gives each connection a worker running serve(), while
 * OpenSSL reports key log lines through a callback that finds its front from the context. mutex_
 * guards the workers and the secrets; stopping_ tells the loops to end, and the destructor joins
 * them before it frees the context they use.
 */
#include "TLSFront.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace korvanta::test {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    if (!key) {
        throw std::runtime_error("no key");
    }
    return key;
}

// The context tells OpenSSL where derived values come from: "hash" is computed from the
// certificate's own public key, and "keyid" is copied from the issuer's subject key identifier. So
// the public key must be set first, and the issuer must already have its identifier.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        throw std::runtime_error("no extension");
    }
    // X509_add_ext stores a copy, at the end because of the -1, so the original is still ours to
    // free.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `name` signed by the issuer (itself when there is none).
Certificate certify(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuerKey, bool authority, long serial) {
    Certificate certificate(X509_new(), X509_free);
    // Version numbers count from zero here: 2 means X.509 v3, which extensions need.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago, so a clock that runs slightly behind does not reject a new
    // certificate; it ends seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7 * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    // For a self-signed certificate the signer is the certificate itself, so its subject must be
    // filled in before the issuer name is copied from it.
    X509* signer = issuer != nullptr ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    if (authority) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
        // Clients check an IP address in a URL against an IP entry here, so the common name alone
        // would not do.
        addExtension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
        addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    if (X509_sign(certificate.get(), issuerKey, EVP_sha256()) == 0) {
        throw std::runtime_error("cannot sign");
    }
    return certificate;
}

// The front whose context logs a connection's secrets, by context.
TLSFront* frontOf(const SSL* connection) {
    return static_cast<TLSFront*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(connection), 0));
}

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // send() may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a closed peer into an error return instead of a SIGPIPE that would end the test
        // process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

struct TLSFrontLog {
    // A static function, as OpenSSL takes a plain function pointer. It runs on the worker doing
    // the handshake, hence the lock, and the line is copied because it is OpenSSL's.
    static void keep(const SSL* connection, const char* line) {
        TLSFront* front = frontOf(connection);
        std::lock_guard guard(front->mutex_);
        front->secrets_.emplace_back(line);
    }
};

TLSFront::TLSFront(int backendPort) : backendPort_(backendPort) {
    // The authority's private key lives only in this constructor; just its certificate is written
    // to disk.
    Key authorityKey = newKey();
    Certificate authority = certify(authorityKey.get(), "Korvanta test authority", nullptr, authorityKey.get(), true, 1);
    Key serverKey = newKey();
    Certificate server = certify(serverKey.get(), "127.0.0.1", authority.get(), authorityKey.get(), false, 2);
    authority_ = dir_ / "authority.pem";
    FILE* file = std::fopen(authority_.c_str(), "w");
    if (file == nullptr || PEM_write_X509(file, authority.get()) != 1) {
        throw std::runtime_error("cannot write the authority's certificate");
    }
    std::fclose(file);

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr || SSL_CTX_use_certificate(context, server.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context, serverKey.get()) != 1) {
        throw std::runtime_error("no TLS context");
    }
    // Slot 0 is where frontOf() looks, so it is filled before a handshake can log anything.
    SSL_CTX_set_ex_data(context, 0, this);
    SSL_CTX_set_keylog_callback(context, &TLSFrontLog::keep);
    context_ = context;

    // No port is set, so the system picks a free one, and getsockname reads it back for url(). The
    // socket already listens when the thread starts.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        throw std::runtime_error("bind or listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TLSFront::~TLSFront() {
    // The order matters: the acceptor is joined first so that no worker is added afterwards. The
    // workers are then moved out of the lock before joining, because a worker still in its
    // handshake may need mutex_ to keep a secret.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) {
        worker.join();
    }
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string TLSFront::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> TLSFront::secrets() const {
    std::lock_guard guard(mutex_);
    return secrets_;
}

std::vector<std::string> TLSFront::secretValues() const {
    std::vector<std::string> values;
    for (const std::string& line : secrets()) {
        // Takes what follows the last space: "CLIENT_RANDOM aa bb" gives "bb". A line without a
        // space comes back whole, as npos + 1 wraps to 0.
        values.push_back(line.substr(line.rfind(' ') + 1));
    }
    return values;
}

void TLSFront::acceptLoop() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        // The 100 ms limit lets the loop notice stopping_ when nobody connects.
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard guard(mutex_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

// Runs on a worker thread and owns `fd`, which it closes at the end.
void TLSFront::serve(int fd) {
    // A client that never finishes its handshake holds the front up for a while, not for good.
    timeval patience{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    SSL* connection = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(connection, fd);
    const int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(backendPort_));
    // Checked left to right, so the backend is contacted only after a successful handshake.
    if (SSL_accept(connection) == 1 && backend >= 0 &&
        ::connect(backend, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // One request and its answer: the client's bytes go on until the server closes.
        char buffer[16384];
        bool clientOpen = true;
        while (!stopping_) {
            pollfd ready[2] = {{fd, static_cast<short>(clientOpen ? POLLIN : 0), 0}, {backend, POLLIN, 0}};
            // Decrypted bytes may already wait inside the SSL object, where poll() cannot see
            // them, so polling is skipped while there are some.
            if (SSL_pending(connection) == 0 && ::poll(ready, 2, 100) <= 0) {
                continue;
            }
            if (clientOpen && (SSL_pending(connection) > 0 || ready[0].revents != 0)) {
                const int got = SSL_read(connection, buffer, sizeof buffer);
                if (got <= 0) {
                    // Only the sending half towards the backend is closed: the server sees the end
                    // of the request and can still send its answer.
                    clientOpen = false;
                    ::shutdown(backend, SHUT_WR);
                } else if (!sendAll(backend, buffer, static_cast<std::size_t>(got))) {
                    break;
                }
            }
            // Any event counts, not just POLLIN, so a hang-up or error also reaches recv(), whose
            // result then ends the loop.
            if (ready[1].revents != 0) {
                const ssize_t got = ::recv(backend, buffer, sizeof buffer, 0);
                if (got <= 0 || SSL_write(connection, buffer, static_cast<int>(got)) <= 0) {
                    break;
                }
            }
        }
        SSL_shutdown(connection);
    }
    if (backend >= 0) {
        ::close(backend);
    }
    // SSL_set_fd leaves the descriptor with the caller, so freeing the connection does not close
    // it.
    SSL_free(connection);
    ::close(fd);
}

} // namespace korvanta::test
