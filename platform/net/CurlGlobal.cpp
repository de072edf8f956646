/*
 * Makes curl easy handles, running libcurl's global setup ahead of the first one.
 */
#include "CurlGlobal.h"

#include <mutex>
#include <stdexcept>

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy makeCurlEasy() {
    ensureCurlInitialised();
    CurlEasy h(curl_easy_init());
    if (!h)
        throw std::bad_alloc();
    // Otherwise curl may time out name lookups with SIGALRM, which can crash a multi-threaded
    // program.
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    return h;
}
