#!/usr/bin/env bash
# scripts/package-check.sh BUILD_DIR
# Makes the Debian package from an already configured build folder (it builds only what the
# package holds, stripped by CPack) and checks it: lintian, desktop-file-validate, appstreamcli,
# systemd-analyze on the unit, then installs it with apt-get, runs the installed programs (the
# service as an unprivileged user against a fake air-conditioner unit on 127.0.0.1, and with
# its shipped settings in a network namespace of its own), rotates the service's log with
# logrotate, removes it (its conffiles stay) and purges it, checking that nothing of it is left. Installing needs root; without root the checks of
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
  if [ -n "$installed_here" ] && dpkg-query -W -f='${Status}' tocsinel 2>/dev/null | grep -qE 'installed|config-files'; then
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
# The programs are built with dpkg-buildflags' hardening flags: no hardening tag of any level.
if grep -q ': hardening-' "$work/lintian.log"; then
  fail "lintian finds programs without hardening: $(grep ': hardening-' "$work/lintian.log" | tr '\n' ' ')"
fi

if [ -n "$has_daemon" ]; then
  step "conffiles"
  # The files in /etc are conffiles, so dpkg keeps an administrator's changes.
  dpkg-deb --info "$deb" conffiles >"$work/conffiles" 2>/dev/null || : >"$work/conffiles"
  for conffile in /etc/tocsinel/settings.ini /etc/logrotate.d/tocsineld; do
    grep -qx "$conffile" "$work/conffiles" || fail "$conffile is not a conffile of the package"
    [ -f "$unpacked$conffile" ] || fail "the package holds no $conffile"
  done
  cat "$work/conffiles"
  # The settings file's own format: UTF-8 with a byte order mark, CR LF after every line.
  settings=$unpacked/etc/tocsinel/settings.ini
  if [ -f "$settings" ]; then
    [ "$(head -c 3 "$settings" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
      fail "settings.ini does not start with the UTF-8 byte order mark"
    iconv -f UTF-8 -t UTF-8 "$settings" >/dev/null 2>&1 || fail "settings.ini is not UTF-8"
    lines=$(tr -cd '\n' <"$settings" | wc -c)
    crlf=$(grep -c $'\r$' "$settings" || true)
    [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] && [ -z "$(tail -c 1 "$settings" | tr -d '\n')" ] ||
      fail "settings.ini has lines without CR LF ($crlf of $lines)"
  fi
fi

step "man pages"
# Every man page renders without a warning, and the settings page names every key of the
# shipped settings file (a commented-out key is a comment line holding only its name).
for page in "$unpacked"/usr/share/man/man*/*.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
    fail "man -l ${page#"$unpacked"} failed: $warnings"
  [ -z "$warnings" ] || fail "man -l ${page#"$unpacked"} warns: $warnings"
done
settings_page=$unpacked/usr/share/man/man5/tocsinel.ini.5.gz
if ! [ -f "$settings_page" ]; then
  fail "the package holds no tocsinel.ini(5)"
elif [ -n "$has_daemon" ] && [ -f "$unpacked/etc/tocsinel/settings.ini" ]; then
  documented=$(zcat "$settings_page" | awk '/^\.SH /{keys = ($2 == "KEYS")} keys && prev == ".TP" && /^\.B /{sub(/^\.B /, ""); print} {prev = $0}' | sort)
  shipped=$(tr -d '\r' <"$unpacked/etc/tocsinel/settings.ini" | sed -n -e 's/^\([^;#[][^=]*\)=.*/\1/p' -e 's/^; \([A-Za-z][A-Za-z ]*\)$/\1/p' | sort)
  [ -n "$documented" ] && [ "$documented" = "$shipped" ] ||
    fail "the keys of tocsinel.ini(5) and of settings.ini differ: $(diff <(echo "$documented") <(echo "$shipped") | grep '^[<>]' | tr '\n' ' ')"
  echo "tocsinel.ini(5) and /etc/tocsinel/settings.ini: $(wc -l <<<"$documented") keys"
fi

step "promtool check rules (the example alerting rules)"
rules=$unpacked/usr/share/doc/tocsinel/examples/tocsinel-alerts.yml
if ! [ -f "$rules" ]; then
  fail "the package holds no /usr/share/doc/tocsinel/examples/tocsinel-alerts.yml"
else
  promtool check rules "$rules" || fail "promtool check rules tocsinel-alerts.yml"
fi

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
  /usr/share/man/man5/tocsinel.ini.5.gz /usr/share/doc/tocsinel/examples/tocsinel-alerts.yml
  /usr/share/icons/hicolor/scalable/apps/tocsinel.svg
  /usr/share/icons/hicolor/48x48/apps/tocsinel.png)
if [ -n "$has_daemon" ]; then
  expected+=(/usr/bin/tocsineld /usr/share/man/man8/tocsineld.8.gz /lib/systemd/system/tocsineld.service
    /etc/tocsinel/settings.ini /etc/logrotate.d/tocsineld)
  conffiles=$(dpkg-query -W -f='${Conffiles}' tocsinel)
  for conffile in /etc/tocsinel/settings.ini /etc/logrotate.d/tocsineld; do
    grep -q "^ $conffile " <<<"$conffiles" || fail "dpkg does not list $conffile as a conffile"
  done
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

step "ping access of the programs"
pingers=(/usr/bin/tocsinel)
[ -z "$has_daemon" ] || pingers+=(/usr/bin/tocsineld)
range=$(cat /proc/sys/net/ipv4/ping_group_range)
read -r low high <<<"$range"
if [ "$low" = 0 ] && [ "$high" -ge 2147483647 ]; then
  echo "ping sockets are open to every group ($range): no capability needed"
  for program in "${pingers[@]}"; do
    if getcap "$program" | grep -q cap_net_raw; then
      fail "$program got cap_net_raw though ping sockets are open"
    fi
  done
else
  probe=/usr/bin/.tocsinel-setcap-probe
  cp /bin/true "$probe"
  if setcap cap_net_raw+ep "$probe" 2>/dev/null; then
    for program in "${pingers[@]}"; do
      getcap "$program" | grep -q 'cap_net_raw[=+]ep' ||
        fail "ping sockets are closed ($range) but $program has no cap_net_raw"
      getcap "$program"
    done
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

  # The shipped settings watch nothing. The service runs here in a network namespace of its
  # own with the unit's umask, so that nothing could leave the machine even if they did not.
  run_isolated() {
    (umask 0027 && unshare -n -- setpriv --reuid=nobody --regid=nogroup --clear-groups \
      --inh-caps=+net_raw --ambient-caps=+net_raw -- \
      env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 \
      timeout 120 /usr/bin/tocsineld --once --data-dir "$1")
  }
  step "tocsineld --once with the shipped /etc/tocsinel/settings.ini, without a network"
  if ! unshare -n true 2>/dev/null; then
    skip "no network namespace can be made here: the shipped settings are not run"
  else
    # A data folder without settings.ini: the service reads the one in /etc/tocsinel.
    data=$work/home/data-shipped
    mkdir -p "$data"
    chown nobody:nogroup "$data"
    line=$(run_isolated "$data") && got=0 || got=$?
    echo "exit $got: $line"
    [ "$got" -eq 0 ] && [[ $line == "TOCSINEL OK"* ]] ||
      fail "tocsineld --once with the shipped settings ended with $got: $line"
    if [ -e "$data/settings.ini" ] || [ -e /etc/tocsinel/settings.ini.bad ]; then
      fail "tocsineld wrote a settings.ini into its data folder or moved the shipped one aside"
    fi
    verify=$(dpkg --verify tocsinel 2>&1 | grep '/etc/' || true)
    [ -z "$verify" ] || fail "the conffiles changed: $verify"

    step "logrotate -d /etc/logrotate.d/tocsineld, then a forced rotation of the service's log"
    logrotate -d /etc/logrotate.d/tocsineld >"$work/logrotate.log" 2>&1 || {
      cat "$work/logrotate.log" >&2
      fail "logrotate -d /etc/logrotate.d/tocsineld"
    }
    if grep -qi 'error' "$work/logrotate.log"; then
      fail "logrotate -d: $(grep -i error "$work/logrotate.log" | tr '\n' ' ')"
    fi
    grep -E 'rotating pattern|considering log' "$work/logrotate.log" || true
    if [ -e /var/lib/tocsinel ] || [ -e /var/lib/private/tocsinel ]; then
      skip "the service's data folder is there already: its log is not rotated by this check"
    else
      # The service's own folder, owned by its user as systemd's StateDirectory makes it.
      mkdir -m 755 /var/lib/tocsinel
      chown nobody:nogroup /var/lib/tocsinel
      log=/var/lib/tocsinel/logs/log.txt
      run_isolated /var/lib/tocsinel/ >/dev/null || true
      cp "$log" "$work/first-log.txt"
      rotate() { logrotate -f -s "$work/logrotate.state" /etc/logrotate.d/tocsineld; }
      if ! [ -s "$log" ]; then
        fail "tocsineld wrote no $log"
      elif ! rotate; then
        fail "logrotate could not rotate $log"
      else
        cmp -s "$log.1" "$work/first-log.txt" || fail "$log.1 is not the log before the rotation"
        [ -f "$log" ] && ! [ -s "$log" ] || fail "$log was not emptied in place"
        # The next snapshot goes into the emptied file, which the service must not fill with
        # the rotated lines again.
        run_isolated /var/lib/tocsinel/ >/dev/null || true
        first=$(wc -l <"$work/first-log.txt")
        now=$(wc -l <"$log")
        [ "$now" -gt 0 ] && [ "$now" -lt $((first * 2)) ] ||
          fail "after the rotation log.txt holds $now lines; one snapshot has $first"
        # The second rotation compresses the first (delaycompress).
        rotate || fail "logrotate could not rotate $log a second time"
        [ -s "$log.2.gz" ] && zcmp -s "$log.2.gz" "$work/first-log.txt" ||
          fail "the second rotation did not compress the first log into log.txt.2.gz"
        ls -l /var/lib/tocsinel/logs
      fi
    fi
  fi
fi

# ---- remove ----
if [ -n "$has_daemon" ]; then
  # A remove keeps the conffiles, also changed ones; the purge then takes /etc/tocsinel whole.
  step "apt-get remove (the conffiles stay)"
  printf '; changed by the administrator\r\n' >>/etc/tocsinel/settings.ini
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tocsinel >/dev/null
  for conffile in /etc/tocsinel/settings.ini /etc/logrotate.d/tocsineld; do
    [ -f "$conffile" ] || fail "apt-get remove took the conffile $conffile"
  done
  grep -q 'changed by the administrator' /etc/tocsinel/settings.ini 2>/dev/null ||
    fail "apt-get remove did not keep the changed /etc/tocsinel/settings.ini"
  if [ -e /usr/bin/tocsinel ]; then fail "apt-get remove left /usr/bin/tocsinel"; fi
fi
step "apt-get remove --purge"
DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq tocsinel >/dev/null
installed_here=
if dpkg-query -W -f='${Status}' tocsinel 2>/dev/null | grep -qE 'installed|config-files'; then
  fail "tocsinel is still installed, or its conffiles are"
fi
left=()
while read -r path; do
  # Folders that other packages share (/usr/bin, /usr/share/icons/...) stay.
  if [ -e "$path" ] && ! [ -d "$path" ]; then left+=("$path"); fi
  case $path in
    */tocsinel) [ -d "$path" ] && left+=("$path/") ;;
  esac
done <"$work/files"
for path in /var/lib/tocsinel /var/lib/private/tocsinel /etc/tocsinel /etc/logrotate.d/tocsineld; do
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
