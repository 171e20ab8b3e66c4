#!/bin/bash
# Checks a built orvane .deb: its control fields, the files it installs, and that apt can
# resolve its dependencies on this Debian release (a simulated install: nothing is changed).
# Usage: scripts/check-deb.sh build-release/orvane_0.1.0_amd64.deb
set -euo pipefail
deb="$1"
fail() { echo "check-deb: $*" >&2; exit 1; }

info="$(dpkg-deb --info "$deb")"
contents="$(dpkg-deb --contents "$deb")"
field() { dpkg-deb --field "$deb" "$1"; }

[ "$(field Package)" = orvane ] || fail "Package is not orvane"
[ -n "$(field Version)" ] || fail "no Version"
depends="$(field Depends)"
for needed in libqt6core6 libqt6widgets6 libqt6network6 libqt6websockets6 libqt6webenginewidgets6 \
    qt6-qpa-plugins libc6; do
    grep -q "\b$needed\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
for path in ./usr/bin/orvane ./usr/lib/orvane/orvane-preview \
    ./usr/share/applications/orvane.desktop \
    ./usr/share/icons/hicolor/48x48/apps/orvane.png ./usr/share/icons/hicolor/256x256/apps/orvane.png \
    ./usr/share/metainfo/com.orvane.Orvane.metainfo.xml; do
    grep -q " $path\$" <<<"$contents" || fail "missing $path"
done

unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/orvane.desktop"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/com.orvane.Orvane.metainfo.xml" >/dev/null
# a release binary: no sanitizer runtime inside
if ldd "$unpacked/usr/bin/orvane" 2>/dev/null | grep -q 'libasan\|libubsan'; then
    fail "the packed binary is a sanitized build"
fi
# the web engine runs in the preview helper only
if ldd "$unpacked/usr/bin/orvane" 2>/dev/null | grep -q 'WebEngine'; then
    fail "orvane links Qt WebEngine"
fi
apt-get install --simulate --no-install-recommends "$(realpath "$deb")" >/dev/null \
    || fail "apt cannot resolve the package's dependencies"

echo "$info" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Recommends\|Installed-Size\):/&/p'
echo "check-deb: $deb is sound"
