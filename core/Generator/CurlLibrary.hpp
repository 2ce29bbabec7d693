#pragma once

#include <string>

#include <curl/curl.h>

namespace korvanta {

// libcurl, loaded into the process the first time something needs it (an image request, a key
// check, an address read) rather than at every start: the library brings some thirty others with
// it (TLS, Kerberos, LDAP, SSH...), and most runs of the korvanta tool never speak HTTP. The
// functions are libcurl's own, called through these pointers. Any thread may call `get`.
class CurlLibrary {
public:
    // The library's file, as the dynamic loader finds it.
    static constexpr const char* fileName = "libcurl.so.4";

    // The loaded and initialised library; nothing when it cannot be loaded (`failure` says why).
    static const CurlLibrary* get();
    // Why the library could not be loaded, as a sentence; empty when it was loaded.
    static std::string failure();

    // Frees what the library's TLS layer keeps for the calling thread (OpenSSL's error queue and
    // random generators, made by the library's set-up and by transfers). Called once a thread's
    // work with the library is over: a pool's thread may end after the process began to exit,
    // when OpenSSL's own clean-up has already let go of its per-thread slots, and what it still
    // held would then be lost. Harmless when the library uses another TLS layer or none.
    void releaseThreadState() const {
        if (tlsThreadStop != nullptr) {
            tlsThreadStop();
        }
    }

    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    CURLU* (*url)() = nullptr;
    CURLUcode (*urlSet)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
    CURLUcode (*urlGet)(const CURLU*, CURLUPart, char**, unsigned int) = nullptr;
    void (*urlCleanup)(CURLU*) = nullptr;
    void (*free)(void*) = nullptr;
    // OPENSSL_thread_stop of the OpenSSL the library was linked with, when it was.
    void (*tlsThreadStop)() = nullptr;
};

} // namespace korvanta
