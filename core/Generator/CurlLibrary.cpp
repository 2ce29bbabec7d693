#include "core/Generator/CurlLibrary.hpp"

#include <dlfcn.h>

namespace korvanta {

namespace {

struct Loaded {
    const CurlLibrary* library = nullptr;
    std::string failure;
};

// Binds a function by its libcurl name; false when the library has none.
template <typename Function>
bool bind(void* handle, Function& slot, const char* name) {
    void* symbol = ::dlsym(handle, name);
    slot = reinterpret_cast<Function>(symbol);
    return symbol != nullptr;
}

Loaded load() {
    const std::string name = std::string("The HTTP client library (") + CurlLibrary::fileName + ")";
    // Local: libcurl's symbols (and those of what it brings) stay out of the process's global
    // lookup scope.
    void* handle = ::dlopen(CurlLibrary::fileName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        return {nullptr, name + " could not be loaded: " + (reason != nullptr ? reason : "unknown error") + "."};
    }
    // Kept for the rest of the run, like a library linked at start.
    static CurlLibrary library;
    CURLcode (*globalInit)(long) = nullptr;
    const bool all =
        bind(handle, library.easyInit, "curl_easy_init") && bind(handle, library.easySetopt, "curl_easy_setopt") &&
        bind(handle, library.easyPerform, "curl_easy_perform") &&
        bind(handle, library.easyGetinfo, "curl_easy_getinfo") &&
        bind(handle, library.easyCleanup, "curl_easy_cleanup") &&
        bind(handle, library.easyStrerror, "curl_easy_strerror") &&
        bind(handle, library.slistAppend, "curl_slist_append") &&
        bind(handle, library.slistFreeAll, "curl_slist_free_all") && bind(handle, library.url, "curl_url") &&
        bind(handle, library.urlSet, "curl_url_set") && bind(handle, library.urlGet, "curl_url_get") &&
        bind(handle, library.urlCleanup, "curl_url_cleanup") && bind(handle, library.free, "curl_free") &&
        bind(handle, globalInit, "curl_global_init");
    if (!all) {
        ::dlclose(handle);
        return {nullptr, name + " lacks functions this program needs."};
    }
    // Looked up among what libcurl itself brought in (the process may hold a copy of its own).
    bind(handle, library.tlsThreadStop, "OPENSSL_thread_stop");
    const bool started = globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    // The set-up leaves OpenSSL's state behind for this thread, whichever thread came first.
    library.releaseThreadState();
    if (!started) {
        return {nullptr, "The HTTP client could not start."};
    }
    return {&library, {}};
}

const Loaded& loaded() {
    static const Loaded once = load();
    return once;
}

} // namespace

const CurlLibrary* CurlLibrary::get() { return loaded().library; }

std::string CurlLibrary::failure() { return loaded().failure; }

} // namespace korvanta
