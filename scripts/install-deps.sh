#!/usr/bin/env bash
# Installs, by Debian package name, everything the build, the tests and the demo need.
# Safe to run again: when every package is already there it does nothing.
# --demo-screen adds the rest of the demo's own screen for a machine without a display: a VNC server
# for the virtual X screen and noVNC, the same screen in a browser.
set -euo pipefail

packages=(
    # toolchain and test tools
    g++ cmake ninja-build ccache pkg-config git clang-format
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # libraries
    qt6-base-dev libgl-dev
    libzip-dev zlib1g-dev
    libssl-dev libcurl4-openssl-dev
    # the demo makes its update-publisher key with the command-line tool
    openssl
    libxml2-dev
    nlohmann-json3-dev
    libcpp-httplib-dev libsqlite3-dev
    # an independent XML-signature verifier for the tests
    xmlsec1
    # A3 certificates: the PKCS#11 header (tokens are reached through their module's own functions);
    # a software token and its import tool for the tests
    libp11-kit-dev
    softhsm2 opensc
    # Zededa's embedded browser, and the tool that makes the browser trust the tests' CA
    qt6-webengine-dev
    libnss3-tools
    # a virtual X screen with a small window manager: the demo's screen without a display, and the
    # tests of how a window manager places the windows (they talk to the screen through libxcb)
    xvfb openbox libxcb1-dev
)
if [ "${1:-}" = --demo-screen ]; then
    packages+=(x11vnc novnc websockify)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
