#!/bin/sh
# The README's pictures are what tools/render_screens draws today: a fresh
# render must decode to the same pixels (the bytes may differ with the
# compressor).   readme_pictures.sh RENDER_SCREENS DOCS_FOLDER
set -eu
tool=$1
docs=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$tool" "$out" >/dev/null
for n in 5 10 15 20; do
    diff=$(compare -metric AE "$docs/screen-$n.png" "$out/screen-$n.png" null: 2>&1) || true
    if [ "$diff" != 0 ]; then
        echo "docs/screen-$n.png is not what render_screens draws now ($diff): run render_screens docs"
        exit 1
    fi
done
echo "the README pictures are current"
