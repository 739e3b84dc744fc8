#!/usr/bin/env bash
# Assembles kelvo_<version>_<arch>.deb from built artefacts. Called by the build's kelvo-deb target:
#   make-deb.sh OUTPUT.deb VERSION VST3_BUNDLE LV2_BUNDLE STANDALONE RENDERER SOURCE_ROOT
set -euo pipefail
[ $# -eq 7 ] || { echo "usage: $0 OUTPUT.deb VERSION VST3_BUNDLE LV2_BUNDLE STANDALONE RENDERER SOURCE_ROOT" >&2; exit 2; }
deb=$1 version=$2 vst3=$3 lv2=$4 standalone=$5 renderer=$6 root=$7

work=$(mktemp -d "${deb%/*}/deb-staging.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage="$work/kelvo"
doc="$stage/usr/share/doc/kelvo"

# The changelog's newest entry names the version being packaged.
changelog_version=$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)
[ "$changelog_version" = "$version" ] || {
    echo "packaging/changelog's newest entry is $changelog_version, the project is $version: add an entry" >&2
    exit 1
}

mkdir -p "$stage/DEBIAN" "$stage/usr/lib/vst3" "$stage/usr/lib/lv2" "$stage/usr/bin" \
    "$stage/usr/share/applications" "$stage/usr/share/icons/hicolor/256x256/apps" "$stage/usr/share/man/man1" "$doc"
cp -r "$vst3" "$stage/usr/lib/vst3/Kelvo.vst3"
cp -r "$lv2" "$stage/usr/lib/lv2/Kelvo.lv2"
cp "$standalone" "$stage/usr/bin/kelvo"
cp "$renderer" "$stage/usr/bin/kelvo-render"
cp "$root/packaging/kelvo.desktop" "$stage/usr/share/applications/kelvo.desktop"
cp "$root/resources/images/kelvo-icon.png" "$stage/usr/share/icons/hicolor/256x256/apps/kelvo.png"
cp "$root/packaging/copyright" "$doc/copyright"
cp "$root/resources/fonts/OFL-Montserrat.txt" "$root/resources/fonts/OFL-Jost.txt" "$doc/"
# Compressed as Debian wants them: no name or time stamp, so the package repeats byte for byte.
gzip -9n < "$root/packaging/changelog" > "$doc/changelog.gz"
for page in kelvo.1 kelvo-render.1; do
    gzip -9n < "$root/packaging/man/$page" > "$stage/usr/share/man/man1/$page.gz"
done

# Files as a package installs them: root-owned (dpkg-deb below), readable by all, executables
# and libraries stripped of debugging symbols.
elves=("$stage/usr/bin/kelvo" "$stage/usr/bin/kelvo-render")
while IFS= read -r -d '' so; do elves+=("$so"); done < <(find "$stage/usr/lib" -name '*.so' -print0)
strip --strip-unneeded --remove-section=.comment --remove-section=.note "${elves[@]}"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/kelvo" "$stage/usr/bin/kelvo-render"

# Depends: the libraries the binaries link, as dpkg-shlibdeps finds them, plus the X11 libraries
# the framework opens at run time for its windows (which no linker records).
mkdir -p "$work/debian"
printf 'Source: kelvo\n\nPackage: kelvo\nArchitecture: any\n' > "$work/debian/control"
shlibs=$(cd "$work" && dpkg-shlibdeps -O "${elves[@]}" 2> "$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p') || {
    cat "$work/shlibdeps.log" >&2
    exit 1
}
depends="$shlibs, libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1"

cat > "$stage/DEBIAN/control" <<CONTROL
Package: kelvo
Version: $version
Architecture: $(dpkg --print-architecture)
Maintainer: tavLab <support@tavlab.example>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Section: sound
Priority: optional
Homepage: https://tavlab.example
Description: zero-latency clamp limiter (VST3, LV2 and standalone)
 Kelvo is a real-time peak limiter with a hard or soft clip shaper, input and
 output gain, input filters, six colour stages and a safety limiter.
 .
 This package holds the VST3 plug-in, the LV2 plug-in, the standalone
 application and kelvo-render, which renders audio files through the same
 processor and measures loudness and true peak.
CONTROL

(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/md5sums"

dpkg-deb --root-owner-group --build "$stage" "$deb.part" > /dev/null
mv "$deb.part" "$deb"
echo "built $deb"
