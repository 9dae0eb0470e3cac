#!/usr/bin/env bash
# Rebuilds page/vendor from the npm packages pinned in package-lock.json: installs them in a
# temporary folder with "npm ci" and copies the built files the page loads, with their
# licences. Run it after changing a version in package.json (then "npm install
# --package-lock-only" refreshes the lock file) and commit the result.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/package.json" "$here/package-lock.json" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --ignore-scripts >&2)
modules=$work/node_modules
out=$here/page/vendor
rm -rf "$out"
mkdir -p "$out"
cp "$modules/chessground/dist/chessground.min.js" "$out/chessground.js"
cp "$modules/chessground/assets/chessground.base.css" "$modules/chessground/assets/chessground.brown.css" \
   "$modules/chessground/assets/chessground.cburnett.css" "$out/"
cp "$modules/chessground/LICENSE" "$out/LICENSE.chessground.txt"
# The module is minified without its comments (its licence is shipped beside it) and without
# its source map comment (the map is not shipped).
"$modules/.bin/terser" "$modules/chess.js/dist/esm/chess.js" --module --compress --mangle \
  --comments false -o "$out/chess.js"
cp "$modules/chess.js/LICENSE" "$out/LICENSE.chess.js.txt"
for pkg in chessground chess.js; do
  echo "$pkg $(sed -n 's/^ *"version": "\(.*\)",*$/\1/p' "$modules/$pkg/package.json" | head -1)"
done > "$out/VERSIONS.txt"
echo "page/vendor rebuilt:" >&2
cat "$out/VERSIONS.txt" >&2
