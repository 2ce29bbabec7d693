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
};

} // namespace korvanta
