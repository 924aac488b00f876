#!/usr/bin/env bash
# Times "tavri --replicate" of knowledge bases of 1,000 and 10,000 documents
# into an empty replica against the floor of the same work in the same run:
# copying the file with the sqlite3 shell's .backup plus checking as many
# Ed25519 signatures as the log holds records. Reports both, their ratio and
# the replication's peak memory, which the pass limits (500 records, 64 MiB)
# bound whatever the size of the knowledge base.
# A size written as N@C1,C2 is measured again with the replication held to
# C1, then C2, cores (taskset): the signature checks run on every core the
# process may use. Those lines carry the core count as a seventh column.
# Usage: bench/replication_bench.sh [SIZES...]   (default: 1000 10000)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVRI_BUILD:-$top/build/release}"
"$top/tools/build.sh" tavri replication_bench >/dev/null
tavri="$build/app/tavri"
helper="$build/bench/replication_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000)

now() { date +%s.%N; }
printf "%8s %8s %12s %12s %8s %12s\n" Dokumente Records "tavri s" "Boden s" Faktor "Spitze KiB"
for size in "${sizes[@]}"; do
  n=${size%%@*}
  cores=""
  [ "$size" = "$n" ] || cores=${size#*@}
  python3 - "$n" > "m$n.json" <<'PY'
import json, sys, uuid
n = int(sys.argv[1])
text = "Absatz mit etwas Text, wie er in Notizen steht. " * 20
docs = [{"uuid": str(uuid.UUID(int=i + 1, version=4)), "created_at": "2024-01-01T00:00:00.000Z",
         "kbd": {"format": "KBD", "version": 1, "title": f"Dokument {i}",
                 "body": [{"type": "paragraph", "runs": [{"type": "text", "text": text}]}]}}
        for i in range(n)]
json.dump({"format": "Tavri-Import", "version": 1, "documents": docs}, sys.stdout)
PY
  opts=(--settings "$work/tavri.ini" --id "$work/bench.id")
  "$tavri" --import "m$n.json" "src$n.kb" "${opts[@]}" 2>/dev/null
  "$helper" replica "src$n.kb" "empty$n.kb" "$work/bench.id"
  records=$(sqlite3 "src$n.kb" "select count(*) from log")

  cp "empty$n.kb" "dst$n.kb"
  sync
  t0=$(now)
  /usr/bin/time -v -o "time$n.txt" "$tavri" --replicate "dst$n.kb" "src$n.kb" "${opts[@]}" 2>"rep$n.log"
  t1=$(now)
  grep -q "Replikation fertig" "rep$n.log" || { cat "rep$n.log"; exit 1; }
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "time$n.txt")

  sync
  f0=$(now)
  sqlite3 "src$n.kb" ".backup floor$n.kb"
  f1=$(now)
  verify=$("$helper" verify "$records")
  floor=$(awk "BEGIN{print $f1 - $f0 + $verify}")
  awk -v n="$n" -v r="$records" -v t="$(awk "BEGIN{print $t1 - $t0}")" -v f="$floor" -v p="$peak" \
      'BEGIN{printf "%8d %8d %12.3f %12.3f %8.1f %12d\n", n, r, t, f, t / f, p}'

  for c in ${cores//,/ }; do
    # The same start as above: an empty replica and a source that has never
    # seen it (the run above left a partner record in the source).
    cp "empty$n.kb" "dst$n.kb"
    rm -f "dst$n.kb-wal" "dst$n.kb-shm"
    sqlite3 "src$n.kb" "DELETE FROM replication_partners"
    sync
    t0=$(now)
    /usr/bin/time -v -o "time$n.txt" taskset -c "0-$((c - 1))" "$tavri" --replicate "dst$n.kb" "src$n.kb" \
        "${opts[@]}" 2>"rep$n.log"
    t1=$(now)
    grep -q "Replikation fertig" "rep$n.log" || { cat "rep$n.log"; exit 1; }
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "time$n.txt")
    awk -v n="$n" -v r="$records" -v t="$(awk "BEGIN{print $t1 - $t0}")" -v f="$floor" -v p="$peak" -v c="$c" \
        'BEGIN{printf "%8d %8d %12.3f %12.3f %8.1f %12d %4d\n", n, r, t, f, t / f, p, c}'
  done
done
