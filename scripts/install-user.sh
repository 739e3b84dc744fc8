#!/usr/bin/env bash
# Installs the VST3 and LV2 bundles for the current user, without root, into ~/.vst3 and ~/.lv2,
# replacing an earlier copy. From a package:  bash scripts/install-user.sh kelvo_1.3.4_amd64.deb
# From the build folder (after bash scripts/build.sh --target Kelvo_VST3 Kelvo_LV2):
#   bash scripts/install-user.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KELVO_BUILD_DIR:-"$root/build"}

if [ $# -ge 1 ]; then
    unpacked=$(mktemp -d)
    trap 'rm -rf "$unpacked"' EXIT
    dpkg-deb -x "$1" "$unpacked"
    vst3="$unpacked/usr/lib/vst3/Kelvo.vst3"
    lv2="$unpacked/usr/lib/lv2/Kelvo.lv2"
else
    vst3="$build_dir/Kelvo_artefacts/Release/VST3/Kelvo.vst3"
    lv2="$build_dir/Kelvo_artefacts/Release/LV2/Kelvo.lv2"
fi

for bundle in "$vst3" "$lv2"; do
    if [ ! -d "$bundle" ]; then
        echo "install-user: no bundle at $bundle; build it first: bash scripts/build.sh --target Kelvo_VST3 Kelvo_LV2" >&2
        exit 1
    fi
done

# Copied beside the old bundle first, so a failed copy leaves the installed one working.
install_bundle() {
    local source=$1 folder=$2
    local name staging
    name=$(basename "$source")
    mkdir -p "$folder"
    staging=$(mktemp -d "$folder/.kelvo-install.XXXXXX")
    cp -r "$source" "$staging/$name"
    rm -rf "${folder:?}/$name"
    mv "$staging/$name" "$folder/$name"
    rmdir "$staging"
    echo "installed $folder/$name"
}

install_bundle "$vst3" "$HOME/.vst3"
install_bundle "$lv2" "$HOME/.lv2"
