#pragma once

#include "CurlOwners.h"

// libcurl is set up once per process, before any thread makes a handle.
void ensureCurlInitialised();

// A fresh easy handle with the settings every connection of the system shares (no signals, TLS 1.2
// at least, no redirect to another protocol than HTTPS/HTTP).
CurlEasy makeCurlEasy();
