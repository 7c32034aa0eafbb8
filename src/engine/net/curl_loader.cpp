// libcurl loaded at run time. Its tree of dependencies is some thirty shared libraries (TLS,
// Kerberos, LDAP, SSH, RTMP, IDN, compressors); linked in, every start would map and relocate
// them all before main. The executable links these forwarders instead: PreloadHttpLibrary()
// loads the library on a worker thread while the client sets itself up, and the first call
// through a forwarder waits for that (or loads it there and then).
//
// Every libcurl function the code calls must be listed below (the linker names a missing one as
// an undefined reference). The signatures are checked against curl's own declarations.
//
// The *_setopt and *_getinfo functions are variadic with one argument after the option: a long,
// a curl_off_t, a pointer or a function pointer. On the 64-bit ABIs this runs on (x86-64 System V,
// AArch64) all of these travel in one 64-bit integer slot, so the forwarder takes that slot and
// passes it on unchanged.

#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine/net/http.h"

static_assert(sizeof(void*) == 8 && sizeof(long) == 8 && sizeof(curl_off_t) == 8,
              "the variadic forwarders assume one 64-bit slot per argument");

namespace {

void* g_handle = nullptr;
std::once_flag g_once;

void Load() {
    g_handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!g_handle) {
        std::fprintf(stderr, "ashclient: cannot load libcurl: %s\n", ::dlerror());
        return;
    }
    // The first global set-up (TLS included) is done here too, once.
    using Init = CURLcode (*)(long);
    if (auto init = reinterpret_cast<Init>(::dlsym(g_handle, "curl_global_init"))) init(CURL_GLOBAL_DEFAULT);
}

void* Library() {
    std::call_once(g_once, Load);
    return g_handle;
}

void* Resolve(const char* name) {
    void* lib = Library();
    void* f = lib ? ::dlsym(lib, name) : nullptr;
    if (!f) {
        std::fprintf(stderr, "ashclient: libcurl has no %s\n", name);
        std::abort();
    }
    return f;
}

void WarmUpCrypto() {
    // The first fetch of a digest or cipher sets up OpenSSL's default provider; the bundle
    // cipher's key derivation and the download checks would otherwise pay for it on the main
    // thread.
    if (EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr)) EVP_MD_free(md);
    if (EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr)) EVP_MD_free(md);
    if (EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)) EVP_CIPHER_free(c);
}

}  // namespace

namespace ash {

HttpPreload PreloadHttpLibrary() {
    static std::atomic<bool> started{false};
    HttpPreload preload;
    if (started.exchange(true)) return preload;
    preload.worker_ = std::thread([] {
        Library();
        WarmUpCrypto();
    });
    return preload;
}

HttpPreload::~HttpPreload() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace ash

#define ASH_CURL(ret, name, params, args)                            \
    extern "C" ret name params {                                     \
        using Fn = ret(*) params;                                    \
        static Fn fn = reinterpret_cast<Fn>(Resolve(#name));         \
        return fn args;                                              \
    }

// One option (or info) argument, passed on as the 64-bit slot it came in.
#define ASH_CURL_VARIADIC(ret, name, Handle, Option)                              \
    extern "C" ret name(Handle h, Option o, ...) {                                \
        va_list ap;                                                               \
        va_start(ap, o);                                                          \
        void* arg = va_arg(ap, void*);                                            \
        va_end(ap);                                                               \
        using Fn = ret (*)(Handle, Option, ...);                                  \
        static Fn fn = reinterpret_cast<Fn>(Resolve(#name));                      \
        return fn(h, o, arg);                                                     \
    }

ASH_CURL(CURLcode, curl_global_init, (long flags), (flags))
ASH_CURL(CURL*, curl_easy_init, (void), ())
ASH_CURL(void, curl_easy_cleanup, (CURL * h), (h))
ASH_CURL(CURLcode, curl_easy_perform, (CURL * h), (h))
ASH_CURL(const char*, curl_easy_strerror, (CURLcode code), (code))
ASH_CURL_VARIADIC(CURLcode, curl_easy_setopt, CURL*, CURLoption)
ASH_CURL_VARIADIC(CURLcode, curl_easy_getinfo, CURL*, CURLINFO)

ASH_CURL(CURLM*, curl_multi_init, (void), ())
ASH_CURL(CURLMcode, curl_multi_cleanup, (CURLM * m), (m))
ASH_CURL(CURLMcode, curl_multi_add_handle, (CURLM * m, CURL* h), (m, h))
ASH_CURL(CURLMcode, curl_multi_remove_handle, (CURLM * m, CURL* h), (m, h))
ASH_CURL(CURLMcode, curl_multi_perform, (CURLM * m, int* running), (m, running))
ASH_CURL(CURLMcode, curl_multi_poll,
         (CURLM * m, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms, int* ret),
         (m, extra_fds, extra_nfds, timeout_ms, ret))
ASH_CURL(CURLMcode, curl_multi_wakeup, (CURLM * m), (m))
ASH_CURL(CURLMsg*, curl_multi_info_read, (CURLM * m, int* left), (m, left))
ASH_CURL_VARIADIC(CURLMcode, curl_multi_setopt, CURLM*, CURLMoption)

ASH_CURL(CURLSH*, curl_share_init, (void), ())
ASH_CURL(CURLSHcode, curl_share_cleanup, (CURLSH * s), (s))
ASH_CURL_VARIADIC(CURLSHcode, curl_share_setopt, CURLSH*, CURLSHoption)

ASH_CURL(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* text), (list, text))
ASH_CURL(void, curl_slist_free_all, (struct curl_slist * list), (list))
