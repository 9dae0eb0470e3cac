# Reads the JUnit files that ctest writes (ctest --output-junit) and tells what
# the run did: one line per skipped or failed test with its reason, then the
# totals alone on one line, "N passed, N failed, N skipped", then the skip
# reasons with their counts. Call with label=file pairs:
#   awk -f test-report.awk -v labels="release sanitize" release.xml sanitize.xml
# Disabled tests (DISABLED_ prefix: the benchmarks) did not run, so they count
# as skipped. A test ctest could not start counts as failed.

function unescape(s) {
  gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
  gsub(/&apos;/, "'", s); gsub(/&amp;/, "\\&", s)
  return s
}

function attribute(line, key,    at, rest) {
  at = index(line, " " key "=\"")
  if (!at) return ""
  rest = substr(line, at + length(key) + 3)
  return unescape(substr(rest, 1, index(rest, "\"") - 1))
}

function count_reason(reason) {
  if (!(reason in reasons)) order[++kinds] = reason
  reasons[reason]++
}

function finish(    reason) {
  if (name == "") return
  if (status == "run") {
    passed++
  } else if (status == "disabled") {
    skipped++
    reason = "disabled (DISABLED_ in its name)"
    printf "SKIPPED  %-9s %s: %s\n", label, name, reason
    count_reason(reason)
  } else if (status == "notrun" && skip_kind ~ /^SKIP_/) {
    skipped++
    reason = skip_reason == "" ? "no reason given" : skip_reason
    printf "SKIPPED  %-9s %s: %s\n", label, name, reason
    count_reason(reason)
  } else {
    failed++
    printf "FAILED   %-9s %s%s\n", label, name, skip_kind == "" ? "" : ": " skip_kind
  }
  name = ""
}

BEGIN { split(labels, label_of, " ") }

FNR == 1 { finish(); label = label_of[++file] }

/<testcase / {
  finish()
  name = attribute($0, "name")
  sub(/  # GetParam\(\).*/, "", name)
  status = attribute($0, "status")
  skip_kind = ""; skip_reason = ""; want_reason = 0
  next
}

/<skipped message=/ { skip_kind = attribute($0, "message"); next }

want_reason { if ($0 !~ /^\[  SKIPPED \]/) skip_reason = unescape($0); want_reason = 0; next }

/: Skipped$/ && skip_reason == "" { want_reason = 1; next }

/<\/testcase>/ { finish() }

END {
  finish()
  printf "%d passed, %d failed, %d skipped\n", passed, failed, skipped
  if (kinds) {
    line = "skipped: "
    for (i = 1; i <= kinds; i++)
      line = line (i > 1 ? ", " : "") order[i] " (" reasons[order[i]] ")"
    print line
  }
}
