/*
 * Asks libcurl to connect and stop there, so a host counts as reachable once its connection opens
 * within the limit; the list check stops at the first success.
 */
#include "NetProbe.h"

#include "CurlGlobal.h"

bool canConnect(const QString& address, int timeoutMs) {
    CurlEasy h = makeCurlEasy();
    const QByteArray url = address.toUtf8();
    curl_easy_setopt(h.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(h.get(), CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    return curl_easy_perform(h.get()) == CURLE_OK;
}

// The limit applies to each address: three silent ones at 5000 ms can take about 15 seconds.
bool anyReachable(const QStringList& addresses, int timeoutMs) {
    for (const QString& address : addresses)
        if (canConnect(address, timeoutMs))
            return true;
    return false;
}
