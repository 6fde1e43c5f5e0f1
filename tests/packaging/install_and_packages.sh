#!/usr/bin/env bash
# Quorvel installed as a user would get it, from a built tree, two ways:
#   1. `cmake --install --prefix` into a fresh folder;
#   2. the Debian packages made by CPack, installed by `dpkg --root` into a
#      fresh root (their maintainer scripts make the service user there),
#      then removed and purged; their control data; lintian (no error
#      allowed; its warnings printed).
# In each: `Quorvel --version` with no display, the tools' and the service's
# --help, every program loading libkelvo from there (ldd), the desktop entry
# and the metainfo validated, the icons, a C program built with kelvo.pc and
# run, and the systemd unit pointing at what was installed. In the root, the
# service runs as the unit runs it, in a sandbox like the unit's (bwrap: the
# system read-only, only its state folder writable, its own /tmp and /dev,
# no home, an unprivileged user without new privileges), and signs a user in.
#
# usage: install_and_packages.sh <build folder> <project version>
set -euo pipefail

build="$(cd "$1" && pwd)"
version="$2"
deb_version="$version-1"
arch="$(dpkg --print-architecture)"
desktop_id=org.quorvel.Quorvel
tools=(kelvo_analyse kelvo_plan kelvo_render kelvo_stream_mix kelvo_stretch)

work="$(mktemp -d)"
sync_pid=""
cleanup() {
  if [[ -n "$sync_pid" ]]; then kill "$sync_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "== $*"; }

# check_tree <root> <prefix> <sysconfdir>: the installed files under
# <root><prefix>, used from there; <root> is empty for a prefix install, in
# which the files name the prefix itself.
check_tree() {
  local root="$1" prefix="$2" sysconfdir="$3"
  local top="$root$prefix"
  local bin="$top/bin"
  local pc
  pc="$(find "$top/lib" -name kelvo.pc -path '*/pkgconfig/*')"
  [[ -n "$pc" ]] || fail "no kelvo.pc under $top/lib"
  local libdir
  libdir="$(dirname "$(dirname "$pc")")"
  [[ -e "$libdir/libkelvo.so.1" && -L "$libdir/libkelvo.so" ]] || fail "libkelvo.so.1 or libkelvo.so missing in $libdir"

  # Everything that loads libkelvo finds the copy installed here: the build
  # tree's own is no longer named (no RUNPATH into it).
  for program in Quorvel kelvo_stream_mix; do
    [[ -x "$bin/$program" ]] || fail "$bin/$program missing"
    local resolved
    resolved="$(LD_LIBRARY_PATH="$libdir" ldd "$bin/$program" | awk '$1 == "libkelvo.so.1" { print $3 }')"
    [[ "$resolved" == "$libdir/libkelvo.so.1" ]] || fail "$program loads libkelvo.so.1 from '$resolved', not $libdir"
    if readelf -d "$bin/$program" | grep -q "$build"; then fail "$program still names the build tree"; fi
  done

  # --version needs no display (nor a window, an audio device or a running
  # Quorvel to forward to); a timeout catches a window that would open anyway.
  local answer
  answer="$(env -u DISPLAY -u WAYLAND_DISPLAY LD_LIBRARY_PATH="$libdir" timeout 20 "$bin/Quorvel" --version)" ||
    fail "Quorvel --version failed"
  [[ "$answer" == "Quorvel $version" ]] || fail "Quorvel --version said '$answer'"

  for tool in "${tools[@]}"; do
    answer="$(LD_LIBRARY_PATH="$libdir" "$bin/$tool" --help)" || fail "$tool --help failed"
    [[ "$answer" == "usage: $tool"* ]] || fail "$tool --help said '$answer'"
  done
  answer="$("$bin/quorvel-sync" --help)" || fail "quorvel-sync --help failed"
  [[ "$answer" == "usage: quorvel-sync"* ]] || fail "quorvel-sync --help said '$answer'"

  # The desktop entry with its action, the metainfo naming it, the icons.
  local desktop="$top/share/applications/$desktop_id.desktop"
  desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
  grep -qx 'Actions=MixNow;' "$desktop" || fail "no MixNow action"
  grep -qx 'Exec=Quorvel --mix-now' "$desktop" || fail "the MixNow action does not run Quorvel --mix-now"
  grep -qx 'Name\[zh_CN\]=现在混入' "$desktop" || fail "the MixNow action has no Chinese name"
  local metainfo="$top/share/metainfo/$desktop_id.metainfo.xml"
  appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" || {
    cat "$work/appstream.log"
    fail "appstreamcli validate: $metainfo"
  }
  grep -q "<launchable type=\"desktop-id\">$desktop_id.desktop</launchable>" "$metainfo" || fail "metainfo: no launchable"
  local newest
  newest="$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)"
  [[ "$newest" == "$version" ]] || fail "the metainfo's newest release is '$newest', not $version"
  [[ -f "$top/share/icons/hicolor/scalable/apps/$desktop_id.svg" ]] || fail "no scalable icon"
  for size in 16 24 32 48 64 128 256 512; do
    local png="$top/share/icons/hicolor/${size}x${size}/apps/$desktop_id.png"
    [[ -f "$png" ]] || fail "no ${size}x${size} icon"
    # The PNG header's width and height, big-endian, from byte 16.
    local dims
    dims="$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')"
    [[ "$dims" == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $dims"
  done

  # kelvo.pc: a C program built against the installed header and library.
  local flags
  flags="$(PKG_CONFIG_LIBDIR="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root" pkg-config --cflags --libs kelvo | sed 's/ *$//')" ||
    fail "pkg-config kelvo"
  [[ "$flags" == "-I$top/include -L$libdir -lkelvo" ]] || fail "pkg-config kelvo gave '$flags'"
  [[ "$(PKG_CONFIG_LIBDIR="$libdir/pkgconfig" pkg-config --modversion kelvo)" == "$version" ]] || fail "kelvo.pc version"
  cat >"$work/player.c" <<'EOF'
#include <kelvo/kelvo.h>
#include <stdio.h>

int main(void) {
    KelvoPlayer* player = kelvo_create(0);
    if (player == NULL) return 1;
    printf("%d %d\n", KELVO_SAMPLE_RATE, kelvo_finished(player));
    kelvo_destroy(player);
    return 0;
}
EOF
  # shellcheck disable=SC2086 # the flags are words
  cc -std=c99 -Wall -Wextra -Werror -o "$work/player" "$work/player.c" $flags || fail "the C program does not build"
  answer="$(LD_LIBRARY_PATH="$libdir" "$work/player")" || fail "the C program failed"
  [[ "$answer" == "44100 0" ]] || fail "the C program said '$answer'"
  [[ "$(LD_LIBRARY_PATH="$libdir" ldd "$work/player" | awk '$1 == "libkelvo.so.1" { print $3 }')" == \
    "$libdir/libkelvo.so.1" ]] || fail "the C program loads another libkelvo"
  rm -f "$work/player"

  # The unit runs the installed service with the installed configuration.
  local unit="$top/lib/systemd/system/quorvel-sync.service"
  [[ -f "$unit" ]] || fail "no systemd unit"
  grep -qx "ExecStart=$prefix/bin/quorvel-sync --config $sysconfdir/quorvel-sync/config.json" "$unit" ||
    fail "the unit's ExecStart: $(grep ExecStart "$unit")"
  [[ -f "$root$sysconfdir/quorvel-sync/config.json" ]] || fail "no $sysconfdir/quorvel-sync/config.json"
  [[ -f "$top/lib/sysusers.d/quorvel-sync.conf" ]] || fail "no sysusers.d entry"
  if [[ -z "$root" ]]; then
    # Offline, the unit's programs must be where it says: in the prefix here.
    systemd-analyze verify "$unit" || fail "systemd-analyze verify $unit"
  else
    # Exposure, from 0 (locked down) to 10, for the record; above 2 fails.
    systemd-analyze security --offline=yes --root="$root" --threshold=20 quorvel-sync.service >"$work/security.log" 2>&1 || {
      cat "$work/security.log"
      fail "systemd-analyze security"
    }
    grep -o 'Overall exposure level.*' "$work/security.log"
  fi
  for option in NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes StateDirectory=quorvel-sync \
    User=quorvel-sync; do
    grep -qx "$option" "$unit" || fail "the unit lacks $option"
  done
}

step "cmake --install into a fresh prefix"
started=$SECONDS
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || {
  cat "$work/install.log"
  fail "cmake --install"
}
check_tree "" "$work/prefix" "$work/prefix/etc"

step "the Debian packages (cpack)"
cpack_started=$SECONDS
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack"
}
echo "cpack took $((SECONDS - cpack_started)) s"
debs=()
for package in quorvel libkelvo1 quorvel-sync; do
  deb="$work/packages/${package}_${deb_version}_${arch}.deb"
  [[ -f "$deb" ]] || fail "no $(basename "$deb") among: $(ls "$work/packages")"
  debs+=("$deb")
  echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KiB"
  [[ "$(dpkg-deb -f "$deb" Package)" == "$package" ]] || fail "$deb: Package"
  [[ "$(dpkg-deb -f "$deb" Version)" == "$deb_version" ]] || fail "$deb: Version"
  for field in Maintainer Section Description Depends Homepage; do
    [[ -n "$(dpkg-deb -f "$deb" "$field")" ]] || fail "$deb: no $field"
  done
done
app_deb="${debs[0]}" engine_deb="${debs[1]}" sync_deb="${debs[2]}"
depends="$(dpkg-deb -f "$app_deb" Depends)"
for needed in "libkelvo1 (= $deb_version)" libasound2 libavformat libx11-6 libxrandr2; do
  [[ "$depends" == *"$needed"* ]] || fail "quorvel does not depend on $needed: $depends"
done
depends="$(dpkg-deb -f "$engine_deb" Depends)"
[[ "$depends" == *librubberband2* ]] || fail "libkelvo1 does not depend on librubberband2: $depends"
depends="$(dpkg-deb -f "$sync_deb" Depends)"
for needed in systemd-sysusers libsqlite3-0 libsodium23 libpq5; do
  [[ "$depends" == *"$needed"* ]] || fail "quorvel-sync does not depend on $needed: $depends"
done
dpkg-deb --ctrl-tarfile "$engine_deb" | tar -xO ./shlibs | grep -qx "libkelvo 1 libkelvo1 (>= $deb_version)" ||
  fail "libkelvo1 has no shlibs entry"
dpkg-deb --ctrl-tarfile "$sync_deb" | tar -xO ./conffiles | grep -qx /etc/quorvel-sync/config.json ||
  fail "the service's configuration is not a conffile"

step "the packages installed by dpkg into a fresh root"
# dpkg --root with its own database; the maintainer scripts run outside a
# chroot with DPKG_ROOT set, as for a system being bootstrapped. The
# dependencies are the host's, not the root's (--force-depends). dpkg wants
# ldconfig: a stand-in notes the call (the library's own postinst makes it)
# and leaves the host's cache alone.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" "$work/stubs"
touch "$root/var/lib/dpkg/status"
printf '#!/bin/sh\necho "ldconfig $*" >>"%s"\n' "$work/ldconfig.calls" >"$work/stubs/ldconfig"
chmod +x "$work/stubs/ldconfig"
in_root() {
  PATH="$work/stubs:$PATH" dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@" \
    >>"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log"
    fail "dpkg --root $*"
  }
}
in_root -i "${debs[@]}"
for package in quorvel libkelvo1 quorvel-sync; do
  [[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$package")" == "install ok installed" ]] ||
    fail "$package is not installed in the root"
done
grep -q '^ldconfig' "$work/ldconfig.calls" || fail "libkelvo1's postinst did not run ldconfig"
# The service user, made by quorvel-sync's postinst from its sysusers.d entry.
grep -q '^quorvel-sync:x:[0-9]*:[0-9]*:.*:/var/lib/quorvel-sync:/usr/sbin/nologin$' "$root/etc/passwd" ||
  fail "no quorvel-sync user in the root: $(cat "$root/etc/passwd" 2>&1)"
check_tree "$root" /usr /etc

step "the service as its unit runs it, in a sandbox like the unit's"
unit="$root/usr/lib/systemd/system/quorvel-sync.service"
command_line="$(sed -n 's/^ExecStart=//p' "$unit")"
read -r -a service <<<"$command_line"
# The packaged files where the unit names them, taken from the root (which
# the sandbox shows read-only where it is, in its own empty /tmp).
service[0]="$root${service[0]}"
service[2]="$root${service[2]}"
state="$work/state"
mkdir "$state"
chown nobody:nogroup "$state"
chmod 0700 "$state"
# ProtectSystem=strict (all read-only), StateDirectory= (only it writable),
# PrivateTmp=, PrivateDevices=, ProtectHome=, UMask=0077, User= and
# NoNewPrivileges= with no capabilities; a port of its own (the flags win
# over the configuration) so that runs beside it do not clash.
bwrap --ro-bind / / --dev /dev --proc /proc --perms 1777 --tmpfs /tmp --perms 0755 --dir "$work" \
  --ro-bind "$root" "$root" --tmpfs /home --tmpfs /root \
  --tmpfs /run \
  --perms 0755 --tmpfs /var --perms 0755 --dir /var/lib --bind "$state" /var/lib/quorvel-sync --remount-ro /var --chdir /var/lib/quorvel-sync \
  --unshare-pid --unshare-ipc --unshare-uts --die-with-parent --new-session \
  setpriv --reuid=nobody --regid=nogroup --clear-groups --no-new-privs --inh-caps=-all --bounding-set=-all \
  sh -c 'umask 0077 && exec "$@"' quorvel-sync "${service[@]}" --port 0 \
  >"$work/sync.out" 2>"$work/sync.err" &
sync_pid=$!
url=""
for _ in $(seq 100); do
  url="$(sed -n 's/^quorvel-sync listening on //p' "$work/sync.out")"
  [[ -n "$url" ]] && break
  kill -0 "$sync_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n "$url" ]] || {
  cat "$work/sync.err"
  fail "the sandboxed service did not start"
}
email="packaging@example.org"
curl -fsS -X POST -H 'Content-Type: application/json' -d "{\"email\":\"$email\"}" "${url}auth/send-code" >/dev/null ||
  fail "send-code"
code="$(sed -n "s/.*sign-in code for $email: \([0-9]*\).*/\1/p" "$work/sync.err" | tail -n 1)"
[[ -n "$code" ]] || fail "no sign-in code in the service's log"
token="$(curl -fsS -X POST -H 'Content-Type: application/json' -d "{\"email\":\"$email\",\"code\":\"$code\"}" \
  "${url}auth/verify" | jq -r .token)"
[[ -n "$token" && "$token" != null ]] || fail "signing in with the code"
curl -fsS -H "Authorization: Bearer $token" "${url}auth/me" | jq -e ".user.email == \"$email\"" >/dev/null ||
  fail "auth/me"
# SIGTERM, as systemd stops it, to the service itself (bwrap's grandchild).
service_pid="$sync_pid"
while [[ "$(cat "/proc/$service_pid/comm")" != quorvel-sync ]]; do
  service_pid="$(cat "/proc/$service_pid/task/$service_pid/children")"
  service_pid="${service_pid%% *}"
  [[ -n "$service_pid" ]] || fail "the service's process is not to be found"
done
kill -TERM "$service_pid"
status=0
wait "$sync_pid" || status=$?
sync_pid=""
((status == 0)) || fail "the service did not stop cleanly on SIGTERM ($status): $(cat "$work/sync.err")"
[[ "$(stat -c '%U %a' "$state/sync.db")" == "nobody 600" ]] || fail "the database: $(ls -l "$state")"

step "the packages removed, then purged"
in_root -r quorvel quorvel-sync libkelvo1
[[ -f "$root/etc/quorvel-sync/config.json" ]] || fail "removing quorvel-sync took its configuration"
left=""
if [[ -d "$root/usr" ]]; then left="$(find "$root/usr" -not -type d)"; fi
[[ -z "$left" ]] || fail "removing left: $left"
in_root --purge quorvel quorvel-sync libkelvo1
[[ ! -e "$root/etc/quorvel-sync" ]] || fail "purging quorvel-sync left $(ls -A "$root/etc/quorvel-sync")"

step "lintian"
lintian_started=$SECONDS
lintian --display-level '>=warning' "${debs[@]}" >"$work/lintian.log" 2>&1 || true
grep -v 'running with root privileges' "$work/lintian.log" | sort -u || true
echo "lintian took $((SECONDS - lintian_started)) s"
if grep -q '^E: ' "$work/lintian.log"; then fail "lintian reports errors"; fi
if grep -Eq '^(internal error|Unknown)|^.*: fatal' "$work/lintian.log"; then fail "lintian did not run"; fi

echo "packaging checks passed in $((SECONDS - started)) s"
