#!/usr/bin/env bash
# Unpacks the built Debian package into a temporary folder and checks what a user installs: the
# package's fields, the LV2 bundle through lilv, the VST3 and LV2 bundles through JUCE's hosting
# (the host tests pointed at the unpacked copies) and the renderer.
#   check-package.sh PACKAGE.deb HOST_TEST LILV_TEST
set -euo pipefail
deb=$1 host_test=$2 lilv_test=$3

if [ ! -f "$deb" ]; then
    echo "no package at $deb: build it with 'bash scripts/build.sh --target kelvo-deb'"
    exit 77
fi

unpacked=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-package-test.XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

fail() { echo "FAILED: $*" >&2; exit 1; }

[ "$(dpkg-deb -f "$deb" Package)" = kelvo ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libasound2 libfreetype6 libflac12 libebur128-1; do
    [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
for f in usr/lib/vst3/Kelvo.vst3/Contents/x86_64-linux/Kelvo.so usr/lib/lv2/Kelvo.lv2/manifest.ttl \
    usr/bin/kelvo usr/bin/kelvo-render usr/share/applications/kelvo.desktop \
    usr/share/doc/kelvo/copyright usr/share/doc/kelvo/OFL-Montserrat.txt usr/share/doc/kelvo/OFL-Jost.txt; do
    [ -e "$unpacked/$f" ] || fail "the package lacks /$f"
done
grep -q '^Exec=kelvo$' "$unpacked/usr/share/applications/kelvo.desktop" || fail "desktop entry"
desktop-file-validate "$unpacked/usr/share/applications/kelvo.desktop" || fail "desktop-file-validate"
icon=$(sed -n 's/^Icon=//p' "$unpacked/usr/share/applications/kelvo.desktop")
[ -f "$unpacked/usr/share/icons/hicolor/256x256/apps/$icon.png" ] || fail "the desktop entry's icon '$icon' is not in the hicolor theme"
for page in kelvo kelvo-render; do
    man -l "$unpacked/usr/share/man/man1/$page.1.gz" > /dev/null 2>&1 || fail "manual page $page(1)"
done
grep -q '^License: GPL-3+$' "$unpacked/usr/share/doc/kelvo/copyright" || fail "copyright names no GPL-3+ licence"

# Lint: no error and no warning (the remaining informational tags are explained in the README).
lint=$(lintian --fail-on none "$deb" 2>&1 | grep -E '^(E|W):' || true)
[ -z "$lint" ] || fail "lintian: $lint"

"$unpacked/usr/bin/kelvo-render" --help | grep -q '^usage: kelvo-render' || fail "kelvo-render --help"
[ "$("$unpacked/usr/bin/kelvo-render" --version)" = "kelvo-render $(dpkg-deb -f "$deb" Version)" ] || fail "kelvo-render --version"

export KELVO_TEST_VST3_BUNDLE="$unpacked/usr/lib/vst3/Kelvo.vst3"
export KELVO_TEST_LV2_BUNDLE="$unpacked/usr/lib/lv2/Kelvo.lv2"
"$lilv_test" --gtest_brief=1 || fail "lilv on the unpacked LV2 bundle"
"$host_test" --gtest_brief=1 --gtest_filter='Formats/HostedPlugin.*' || fail "JUCE hosting of the unpacked bundles"
# The user install without root, from the package, into a home of its own.
export HOME="$unpacked/home"
mkdir -p "$HOME"
bash "$(dirname "$0")/../../scripts/install-user.sh" "$deb" > /dev/null || fail "install-user.sh"
KELVO_TEST_LV2_BUNDLE="$HOME/.lv2/Kelvo.lv2" "$lilv_test" --gtest_brief=1 > /dev/null || fail "lilv on the user-installed LV2 bundle"
[ -f "$HOME/.vst3/Kelvo.vst3/Contents/x86_64-linux/Kelvo.so" ] || fail "the user-installed VST3 bundle"

echo "package ok: $deb"
