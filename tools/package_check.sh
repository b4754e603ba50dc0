#!/usr/bin/env bash
# Builds the Debian package and tries it as a user would:
#  1. the menu entry, the AppStream description and the manual pages are
#     checked by their validators;
#  2. a build without tests (no GoogleTest, no Google Benchmark) makes the
#     package with CPack; its files and dependencies are listed;
#  3. apt installs it, and with the repository and the build hidden, the
#     installed velmora-batch prints its version and renders the installed
#     demo scene, and the installed window opens it under Xvfb for a
#     screenshot (build-pkg/screenshot.png);
#  4. apt removes it again.
# Needs root (or sudo) for apt; stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-pkg
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
id=org.velmora.Velmora

echo "== validators"
desktop-file-validate packaging/$id.desktop
appstreamcli validate --no-net packaging/$id.metainfo.xml
for page in man/*.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "$page: $warnings" >&2; exit 1; }
done
echo "manual pages: no warnings"

echo "== package"
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
grep -q '^GTest_DIR\|^GTEST_INCLUDE_DIR\|^benchmark_DIR' "$build/CMakeCache.txt" && {
  echo "a build without tests looked for GoogleTest or Google Benchmark" >&2; exit 1; }
cmake --build "$build" -j"${JOBS:-$(nproc)}" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/velmora_*.deb)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
dpkg-deb --field "$deb" Package Version Depends
listing=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for f in usr/bin/velmora usr/bin/velmora-batch usr/share/applications/$id.desktop \
         usr/share/metainfo/$id.metainfo.xml usr/share/icons/hicolor/scalable/apps/$id.svg \
         usr/share/icons/hicolor/256x256/apps/$id.png usr/share/mime/packages/velmora.xml \
         usr/share/man/man1/velmora.1.gz usr/share/man/man1/velmora-batch.1.gz \
         usr/share/velmora/demo.prj usr/share/velmora/scene.hdr usr/share/velmora/matte.bmp; do
  grep -qx "./$f" <<<"$listing" || { echo "$deb lacks /$f" >&2; exit 1; }
done
echo "$(basename "$deb"): every file in place"

echo "== install"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq velmora >/dev/null || true' EXIT

# The installed files only: the repository (and the builds in it) are hidden
# behind an empty folder, the programs found on the system's PATH.
work=$(mktemp -d)
cat >"$work/use.sh" <<'EOF'
set -euo pipefail
cd "$1"
version=$(velmora-batch --version)
[ "$version" = "velmora-batch $2" ] || { echo "velmora-batch --version: $version" >&2; exit 1; }
echo "$version; $(velmora --version)"
velmora-batch --quiet --project /usr/share/velmora/demo.prj --seed 1 \
  --run highlights --run depth --run inpaint --run gloss --run retexture --run brdf \
  --save gloss=gloss.bmp --save retexture=glass.bmp --save brdf=brdf.bmp --save-project sphere.prj
for f in gloss.bmp glass.bmp brdf.bmp; do
  [ "$(head -c 2 "$f")" = BM ] || { echo "$f is not a BMP" >&2; exit 1; }
done
echo "batch job on the installed demo scene: $(ls *.bmp | tr '\n' ' ')"

# The window under a bare X server with a window manager, opened on the
# installed demo scene; it is shot once its title shows the project.
# The server picks a free display number and writes it to fd 3 once ready.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>display.txt >xvfb.log 2>&1 &
xvfb=$!
trap 'kill ${app:-} ${wm:-} $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s display.txt ] && break; sleep 0.1; done
[ -s display.txt ] || { echo "Xvfb did not start" >&2; cat xvfb.log >&2; exit 1; }
export DISPLAY=:$(cat display.txt)
# A window mapped before the window manager is ready may stay hidden.
openbox --startup "touch $PWD/wm-ready" >openbox.log 2>&1 &
wm=$!
for _ in $(seq 100); do [ -e wm-ready ] && break; sleep 0.1; done
[ -e wm-ready ] || { echo "openbox did not start" >&2; cat openbox.log >&2; exit 1; }
velmora --demo >velmora.log 2>&1 &
app=$!
status=0
if window=$(timeout 60 xdotool search --sync --onlyvisible --name 'demo\.prj' | head -1); then
  sleep 3  # the first pictures are drawn after the project opens
  import -window "$window" -frame screenshot.png
  kill -0 "$app" || { echo "velmora ended early" >&2; status=1; }
  echo "window $window shot"
else
  echo "the window never showed the demo project" >&2
  cat velmora.log >&2
  status=1
fi
exit $status
EOF
hide="mount -t tmpfs velmora-hidden '$root'"
if $sudo unshare --mount true 2>/dev/null; then
  $sudo unshare --mount bash -c "$hide && exec env -i PATH=/usr/bin:/bin HOME='$work' bash '$work/use.sh' '$work' '$version'"
else
  echo "no mount namespace here: the repository stays visible"
  env -i PATH=/usr/bin:/bin HOME="$work" bash "$work/use.sh" "$work" "$version"
fi
cp "$work/screenshot.png" "$build/screenshot.png"
colours=$(identify -format '%k' "$build/screenshot.png")
[ "$colours" -gt 16 ] || { echo "the screenshot is nearly blank ($colours colours)" >&2; exit 1; }
echo "screenshot: $build/screenshot.png, $colours colours"
rm -rf "$work"

echo "== remove"
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq velmora >/dev/null
trap - EXIT
[ ! -e /usr/bin/velmora-batch ] && [ ! -e /usr/share/velmora/demo.prj ] || { echo "files left after removal" >&2; exit 1; }
echo "== package check passed"
