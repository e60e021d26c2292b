#!/usr/bin/env bash
# Set-up on a fresh Debian 12 machine: installs what is missing, builds, then runs the program or
# the tests. Usage: ./setup.sh run | test | test-sanitized | test-release
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-}
case "$mode" in run|test|test-sanitized|test-release) ;; *) echo "usage: $0 run|test|test-sanitized|test-release" >&2; exit 2 ;; esac

packages=(cmake ninja-build g++ clang pkg-config binutils qt6-base-dev qt6-qpa-plugins
          libusb-1.0-0-dev libgtest-dev libgmock-dev libbenchmark-dev)
# Sound for the result tones, and the X connection the clipboard and window tests need.
packages+=(libasound2-dev libxcb1-dev xvfb xauth)
# Real clicks on the built program in its tests.
packages+=(xdotool)
# Faces for the windows' fonts (Courier New: Liberation Mono; Comic Sans MS: Comic Neue).
packages+=(fonts-liberation fonts-dejavu-core fonts-comic-neue)
# File-type registration refreshes the MIME and desktop databases; its tests query and launch like a desktop.
packages+=(shared-mime-info desktop-file-utils xdg-utils libglib2.0-bin)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi

jobs=$(nproc)
build() {  # build folder, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DTAVLIK_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
}

case "$mode" in
  run)
    build build
    exec build/bin/Tavlik
    ;;
  test)
    build build
    ctest --test-dir build -j "$jobs" --output-on-failure
    ;;
  test-sanitized)
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVLIK_SANITIZE=ON -DTAVLIK_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/support/Lsan.supp \
      UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan -j "$jobs" --output-on-failure
    ;;
  test-release)
    build build-release -DCMAKE_BUILD_TYPE=Release
    ctest --test-dir build-release -j "$jobs" --output-on-failure
    ;;
esac
