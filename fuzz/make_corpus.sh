#!/usr/bin/env bash
# Rebuilds the seed corpus fuzz/corpus/<target>/ from content our own tools make: the sample game
# packed by ashpack (bundles, StreamingAssets, files.txt, updateApk.txt) and its JSON sources.
# Usage: bash fuzz/make_corpus.sh [build folder with the packed sample, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
pkg="$build/sample/package"
server="$build/sample/server/Android"
[ -d "$pkg" ] || { echo "make_corpus: no packed sample in $pkg (build the release preset first)"; exit 1; }
out=fuzz/corpus
rm -rf "$out"
mkdir -p "$out"/{bundle,manifest,version_file,asset_json,framer}

# Bundles up to 12 KiB, the manifest bundle among them.
find "$pkg" -type f -size -12k \( -name '*.cask3d' -o -name StreamingAssets \) | sort | while read -r f; do
  cp "$f" "$out/bundle/$(echo "${f#"$pkg"/}" | tr / _)"
done
cp "$pkg/files.txt" "$out/manifest/package_files.txt"
cp "$server/AssetBundles_2022_64/files.txt" "$out/manifest/server_files.txt"
cp "$server/Data/updateApk.txt" "$out/version_file/updateApk.txt"
printf '2.0.1059|35|game_2.0.1059.apk' >"$out/version_file/newer.txt"

# asset_json: one type byte (0 Template, 1 Sprite, 2 Material, 3 SkeletonData, 4 bundle manifest)
# before the entry's bytes.
seed() { { printf "\\$(printf '%03o' "$1")"; cat "$2"; } >"$out/asset_json/$3"; }
for f in content/sample/bundles/Login/Login.template.json content/sample/bundles/UI/click_effect.template.json; do
  seed 0 "$f" "template_$(basename "$f")"
done
seed 1 content/sample/bundles/spriteset/sprite_sample/ButtonBG.sprite.json sprite_ButtonBG.json
for f in $(find content -name '*.material.json' | sort | head -2); do seed 2 "$f" "material_$(basename "$f")"; done
for f in $(find content -name '*.skeleton.json' -size -16k | sort | head -2); do seed 3 "$f" "skeleton_$(basename "$f")"; done

# framer: a piece size byte, then frames as the sample game server sends them (length, id, payload).
printf '\007\000\004\047\021\000\000\000\006\047\022\001\002\003\004' >"$out/framer/two_frames"
printf '\001\000\002\000\001\377\377' >"$out/framer/short_then_long"
echo "make_corpus: $(find "$out" -type f | wc -l) seeds, $(du -sh "$out" | cut -f1)"
