#!/usr/bin/env bash
# Installs the Debian packages that are missing for one purpose:
#   scripts/setup.sh run    building and running the program
#   scripts/setup.sh test   that, plus everything the tests, sanitizer and fuzz builds and
#                           benchmarks need (the default)
# Says nothing when everything is already there.
set -euo pipefail

purpose=${1:-test}

# Building the program, and what it uses at run time: the X11 and Wayland platform plugins,
# the sound back ends of Qt Multimedia, Qt SVG for the pictures, Qt Charts for the History
# window, xdg-open for the desktop's browser, file manager and text viewer, and a font when
# the window's own (Tahoma) is missing.
run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins qt6-wayland qt6-multimedia-dev qt6-svg-dev qt6-charts-dev libqt6opengl6-dev
  libcurl4-openssl-dev libpcre2-dev libsqlite3-dev libsnmp-dev
  xdg-utils fonts-dejavu-core
)
# The tests, the sanitizer and fuzz builds (clang), the benchmarks, the virtual X server and
# the tools that drive and capture it, the network tools of the namespace tests, and what the
# package check uses (dpkg-shlibdeps, the validators, systemd-analyze, setcap, a web server
# for the fake unit), a Prometheus server with promtool that scrape and check the metrics
# endpoint and check the example alerting rules, logrotate and man-db that check the log
# rotation and the man pages, a notification area (trayer) for the idle benchmark, and the
# accessibility bus with pyatspi that reads the main window as a screen reader does; fping,
# the peer of the all-at-once ping benchmark, fping and nmap, the peers of the discovery sweep's
# benchmark; net-snmp's agent (snmpd) and its manager tools (snmpget) that the SNMP tests and
# benchmark run against; and the real peers of the alarm channels: a notification daemon
# (dunst) on a private session bus, Prometheus Alertmanager, and a mail server (Exim, started
# privately on loopback by the mail tests; the system's own Exim daemon is not used).
test_packages=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libglib2.0-dev
  xvfb xauth xdotool imagemagick iproute2 socat procps trayer
  dpkg-dev lintian desktop-file-utils appstream systemd libcap2-bin python3
  prometheus logrotate man-db fping nmap
  python3-pyatspi at-spi2-core dbus
  snmpd snmp
  dunst prometheus-alertmanager exim4-daemon-light
)

case $purpose in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/setup.sh [run|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
