#!/usr/bin/env bash
# Builds a seed corpus for fuzz_tablebase in a new temporary folder and prints
# its path: each seed is the selector byte of a table kind followed by a copy
# of that real table file from the shared Syzygy folder (the files themselves
# are never committed). Usage: tests/fuzz/tablebase_corpus.sh [SHARED_DIR]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
shared=${1:-$root/../shared}
out=$(mktemp -d)
i=0
for t in KQvK.rtbw KRvKP.rtbw KPvKP.rtbw KBBvK.rtbw KQvKR.rtbw KNNvKR.rtbw KPPvK.rtbw KRvKR.rtbw \
         KQvKR.rtbz KRvKP.rtbz KPvKP.rtbz KQvKQ.rtbz KPPvK.rtbz KNNvKR.rtbz KRvKR.rtbz KBBvK.rtbz; do
  { printf "\\$(printf '%03o' "$i")"; cat "$shared/syzygy/$t"; } > "$out/seed-$i"
  i=$((i + 1))
done
echo "$out"
