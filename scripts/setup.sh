#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demo and the benchmarks need.
# Safe to run more than once: apt-get skips what is already installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config
  # the fuzz targets: clang and its runtime with libFuzzer
  clang libclang-rt-dev
  googletest libgtest-dev libgmock-dev
  # libraries
  qt6-base-dev qt6-svg-dev qt6-translations-l10n libcurl4-openssl-dev libjsoncpp-dev zlib1g-dev libftdi1-dev
  # test peers and tools
  iproute2 iputils-ping procps python3 python3-pyftpdlib openssl socat libcpp-httplib-dev libssl-dev
  # window tests under a window manager that draws frames: an X server of their own, openbox,
  # and Qt's X11 platform
  xvfb openbox qt6-qpa-plugins
  # benchmark peers
  tftp-hpa tftpd-hpa genext2fs dosfstools mtools curl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  # tftpd-hpa would start a system-wide daemon on port 69; the benchmark runs its own on loopback.
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The packaged TFTP daemon listens on every interface; the benchmark starts its own instance on loopback.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet tftpd-hpa 2>/dev/null; then
  systemctl stop tftpd-hpa || true
fi
if pgrep -x in.tftpd >/dev/null 2>&1 && [ -x /etc/init.d/tftpd-hpa ]; then
  /etc/init.d/tftpd-hpa stop >/dev/null 2>&1 || true
fi
