#pragma once

#include <curl/curl.h>

#include <memory>

// libcurl is set up once per process, before any thread makes a handle.
void ensureCurlInitialised();

struct CurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// A fresh easy handle with the settings every connection of the system shares (no signals, TLS 1.2
// at least, no redirect to another protocol than HTTPS/HTTP).
CurlEasy makeCurlEasy();
