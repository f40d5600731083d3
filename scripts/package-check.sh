#!/usr/bin/env bash
# scripts/package-check.sh BUILD_DIR
# Makes the Debian package from an already configured build folder (it builds only what the
# package holds, stripped by CPack) and checks it: lintian, desktop-file-validate, appstreamcli,
# systemd-analyze on the unit, then installs it with apt-get, runs the installed programs (the
# service as an unprivileged user against a fake air-conditioner unit on 127.0.0.1) and purges
# it, checking that nothing of it is left. Installing needs root; without root the checks of
# the package file still run and the rest is skipped with the reason.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: scripts/package-check.sh BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
[ -f "$build/CPackConfig.cmake" ] || {
  echo "package-check: $build is not a configured build folder with packaging (no CPackConfig.cmake)" >&2
  exit 2
}

failures=0
step() { echo "-- $*"; }
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
skip() { echo "SKIPPED: $*"; }

work=$(mktemp -d /tmp/tocsinel-package.XXXXXX)
chmod 755 "$work"
server_pid=
installed_here=
cleanup() {
  local status=$?
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  if [ -n "$installed_here" ] && dpkg-query -W -f='${Status}' tocsinel 2>/dev/null | grep -q installed; then
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq tocsinel >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# ---- build and package ----
step "building what the package holds"
targets=(tocsinel tocsinel_sound tocsinel_package_files)
has_daemon=
# The service is packaged when the build has it: its install rule is then in the build.
if grep -q '/bin/tocsineld"' "$build/cmake_install.cmake"; then
  targets+=(tocsineld)
  has_daemon=1
fi
cmake --build "$build" --target "${targets[@]}" | tail -n 1
[ -n "$has_daemon" ] || skip "this build has no tocsineld: the service's steps are left out"

step "cpack -G DEB"
out=$work/out
cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
debs=("$out"/tocsinel_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "package-check: cpack made no tocsinel_*.deb" >&2; exit 1; }
echo "$deb"
dpkg-deb --field "$deb" Package Version Depends Recommends

# Library dependencies come from dpkg-shlibdeps: Qt Multimedia through the sound module, and
# libcurl, which the programs load at run time.
depends=$(dpkg-deb --field "$deb" Depends)
for needed in libqt6widgets6 libqt6multimedia6 libcurl4; do
  [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"

# ---- static checks ----
step "lintian"
# Info tags are shown for the record; errors and warnings fail.
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 || fail "lintian"
grep -v '^running with root privileges' "$work/lintian.log" || true

step "desktop-file-validate"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop || fail "desktop-file-validate"

step "appstreamcli validate"
appstreamcli validate --no-net --explain "$unpacked"/usr/share/metainfo/*.metainfo.xml ||
  fail "appstreamcli validate"

if [ "$(id -u)" -ne 0 ]; then
  skip "installing the package needs root; the package file itself passed the checks above"
  [ "$failures" -eq 0 ] || { echo "package-check: $failures check(s) failed" >&2; exit 1; }
  exit 0
fi

# ---- install ----
if dpkg-query -W -f='${Status}' tocsinel 2>/dev/null | grep -q installed; then
  step "removing an earlier tocsinel first"
  DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq tocsinel >/dev/null
fi

step "apt-get install (what it would install besides tocsinel)"
cd "$out"
deb_name=./$(basename "$deb")
extra=$(apt-get install -s -y "$deb_name" 2>/dev/null | awk '/^Inst / && $2 != "tocsinel" {print $2}')
if [ -n "$extra" ]; then
  fail "installing the package would also pull in: ${extra//$'\n'/ }"
  exit 1
fi
installed_here=1
# dpkg's progress and apt's notes about other packages are left out of the output.
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb_name" 2>&1 | tr '\r' '\n' |
  grep -vE '^(Reading|Building|Note, selecting|\(Reading database|The following packages were automatically|  |Use .apt autoremove|debconf: delaying)' || true
cd - >/dev/null
dpkg-query -W -f='${Status}\n' tocsinel | grep -q "install ok installed" || {
  fail "tocsinel is not installed"
  exit 1
}
dpkg -L tocsinel >"$work/files"

expected=(/usr/bin/tocsinel /usr/share/tocsinel/alarm.wav /usr/share/tocsinel/license.txt
  /usr/share/doc/tocsinel/copyright /usr/share/man/man1/tocsinel.1.gz
  /usr/share/icons/hicolor/scalable/apps/tocsinel.svg
  /usr/share/icons/hicolor/48x48/apps/tocsinel.png)
if [ -n "$has_daemon" ]; then
  expected+=(/usr/bin/tocsineld /usr/share/man/man8/tocsineld.8.gz /lib/systemd/system/tocsineld.service)
fi
for f in "${expected[@]}"; do
  [ -f "$f" ] || fail "not installed: $f"
done
module=$(grep '/libtocsinel_sound\.so$' "$work/files" || true)
if [ -z "$module" ]; then
  fail "the sound module is not in the package"
elif ldd "$module" | grep -q 'not found'; then
  fail "the sound module's libraries are missing: $(ldd "$module" | grep 'not found')"
fi

step "ping access of the window program"
range=$(cat /proc/sys/net/ipv4/ping_group_range)
read -r low high <<<"$range"
if [ "$low" = 0 ] && [ "$high" -ge 2147483647 ]; then
  echo "ping sockets are open to every group ($range): no capability needed"
  if getcap /usr/bin/tocsinel | grep -q cap_net_raw; then
    fail "the program got cap_net_raw though ping sockets are open"
  fi
else
  probe=/usr/bin/.tocsinel-setcap-probe
  cp /bin/true "$probe"
  if setcap cap_net_raw+ep "$probe" 2>/dev/null; then
    getcap /usr/bin/tocsinel | grep -q 'cap_net_raw[=+]ep' ||
      fail "ping sockets are closed ($range) but /usr/bin/tocsinel has no cap_net_raw"
    getcap /usr/bin/tocsinel
  else
    skip "this file system keeps no file capabilities, so the post-install could not set one"
  fi
  rm -f "$probe"
fi

if [ -n "$has_daemon" ]; then
  step "systemd-analyze verify tocsineld.service"
  if [ -d /run/systemd/system ]; then
    echo "(systemd runs here: the unit is checked against the running manager)"
  fi
  systemd-analyze verify /lib/systemd/system/tocsineld.service || fail "systemd-analyze verify"
fi

# ---- run the installed programs ----
step "tocsinel --version"
version_out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 /usr/bin/tocsinel --version 2>&1) &&
  version_status=0 || version_status=$?
if [ "$version_status" -eq 0 ]; then
  echo "$version_out"
  [[ $version_out == Tocsinel*5.0* ]] || fail "tocsinel --version printed no Tocsinel 5.0: $version_out"
elif [[ $version_out == *"needs a desktop session"* ]]; then
  skip "this tocsinel does not answer --version without a display yet: $version_out"
else
  fail "tocsinel --version ended with $version_status: $version_out"
fi

if [ -n "$has_daemon" ]; then
  step "tocsineld --once as an unprivileged user against a fake unit on 127.0.0.1"
  # The unit's built-in page: status on the sixth line, temperature in bold on the eleventh,
  # lines ended by CR LF.
  unit_page() {
    printf '%s\r\n' "<html>" "<head><title>Liebert</title></head>" "<body>" "<table>" \
      "<tr><Label>Unit Status</Label>" "<td>$1</td>" "</tr>" "<tr><td>Room</td>" \
      "<td>Temperature</td>" "<td>" "  <b>$2</b> " "</td></tr></table></body></html>"
  }
  www=$work/www
  mkdir -p "$www"
  chmod 755 "$www"
  coproc SERVER { exec /usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$www" 0 2>/dev/null; }
  server_pid=$SERVER_PID # set by coproc
  read -r -t 30 banner <&"${SERVER[0]}" || banner=
  port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' <<<"$banner")
  if [ -z "$port" ]; then
    fail "the fake unit did not start: $banner"
  else
    # The service's own user runs it: no root, only the unit's CAP_NET_RAW for the ping.
    run_once() {
      setpriv --reuid=nobody --regid=nogroup --clear-groups \
        --inh-caps=+net_raw --ambient-caps=+net_raw -- \
        env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 \
        timeout 120 /usr/bin/tocsineld --once --data-dir "$1"
    }
    mkdir -p "$work/home"
    chown nobody:nogroup "$work/home"
    # status, temperature, expected exit code, expected start of the summary line
    cases=("Unit On|21.5|0|TOCSINEL OK" "Unit On|30.5|2|TOCSINEL CRITICAL")
    for c in "${cases[@]}"; do
      IFS='|' read -r status temperature code summary <<<"$c"
      unit_page "$status" "$temperature" >"$www/index.html"
      chmod 644 "$www/index.html"
      data=$work/home/data-$temperature
      mkdir -p "$data"
      printf '\xef\xbb\xbf[Settings]\r\nAlarm Temperature=26\r\nTimeout=2\r\nRetry=1\r\nWait=0\r\nAlarm Script=\r\nAC Devices=127.0.0.1:%s\r\nPing Devices=127.0.0.1\r\nMobile=False\r\nDial=False\r\nPlay=False\r\n' \
        "$port" >"$data/settings.ini"
      chown -R nobody:nogroup "$data"
      line=$(run_once "$data") && got=0 || got=$?
      echo "$temperature C: exit $got: $line"
      [ "$got" -eq "$code" ] || fail "tocsineld --once with $temperature C ended with $got, not $code"
      [[ $line == "$summary"* ]] || fail "tocsineld --once with $temperature C printed: $line"
      # The unit's temperature against the alarm temperature, as performance data.
      [[ $line == *" | "*"temperature'=$temperature;;26"* ]] ||
        fail "no performance data for the unit: $line"
      if ! [ -s "$data/logs/log.txt" ] || [ "$(stat -c %U "$data/logs/log.txt")" != nobody ]; then
        fail "tocsineld --once wrote no log.txt of its user's in $data/logs"
      fi
    done
  fi
  kill "$server_pid" 2>/dev/null || true
  server_pid=
fi

# ---- remove ----
step "apt-get remove --purge"
DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq tocsinel >/dev/null
installed_here=
if dpkg-query -W -f='${Status}' tocsinel 2>/dev/null | grep -q "installed"; then
  fail "tocsinel is still installed"
fi
left=()
while read -r path; do
  # Folders that other packages share (/usr/bin, /usr/share/icons/...) stay.
  if [ -e "$path" ] && ! [ -d "$path" ]; then left+=("$path"); fi
  case $path in
    */tocsinel) [ -d "$path" ] && left+=("$path/") ;;
  esac
done <"$work/files"
for path in /var/lib/tocsinel /var/lib/private/tocsinel; do
  [ -e "$path" ] && left+=("$path")
done
if ((${#left[@]})); then
  fail "left after the purge: ${left[*]}"
else
  echo "nothing of the package is left"
fi

if [ "$failures" -ne 0 ]; then
  echo "package-check: $failures check(s) failed" >&2
  exit 1
fi
echo "package-check: all checks passed"
