#!/bin/sh
# The table of machine states in docs/reliability.md, from the figures the
# state sweep writes (STORESHIFT_SWEEP_FIGURES): one row a state, what each
# direction's runs ended as (the first run, then the next on what it left),
# with how many kinds ended so; before it, the runs by phase.
#   STORESHIFT_SWEEP_FIGURES=/tmp/f.txt ctest --preset native -R StateSweep.EachState
#   scripts/state-sweep-table.sh /tmp/f.txt
set -eu
# The runs by phase, all kinds added up.
awk '
$1 != "state" && /: [0-9]+ runs, / {
    line = $0
    sub(/^[a-z_]+ /, "", line)
    phase = substr(line, 1, index(line, ":") - 1)
    if (!(phase in seen)) { seen[phase] = 1; order[++phases] = phase }
    n = split(substr(line, index(line, ":") + 2), parts, ", ")
    for (i = 1; i <= n; i++) { split(parts[i], words, " "); sum[phase, i] += words[1]; total[i] += words[1] }
}
END {
    print "| phase | runs | exit 0, target | exit -1, restored | exit -1, \"Rollback failed.\" | \"Rollback failed.\" though restored | violations |"
    print "|---|---|---|---|---|---|---|"
    for (p = 1; p <= phases; p++)
        print "| " order[p] " | " sum[order[p], 1] " | " sum[order[p], 2] " | " sum[order[p], 3] " | " sum[order[p], 4] " | " sum[order[p], 5] " | " sum[order[p], 6] " |"
    print "| all | " total[1] " | " total[2] " | " total[3] " | " total[4] " | " total[5] " | " total[6] " |"
    print ""
}' "$1"
awk -F '\t' '
$1 == "state" {
    direction = ($2 ~ /^revert/) ? "revert" : "forward"
    if (!($3 in seen)) { seen[$3] = 1; order[++states] = $3; source[$3] = $6 }
    key = $3 SUBSEP direction SUBSEP $4 "; then " $5
    if (!(key in count)) { endings[$3, direction] = endings[$3, direction] SUBSEP key }
    count[key]++
}
function cell(state, direction,    parts, n, i, text, ending) {
    n = split(endings[state, direction], parts, SUBSEP)
    text = ""
    for (i = 2; i <= n; i += 3) {
        key = parts[i] SUBSEP parts[i + 1] SUBSEP parts[i + 2]
        ending = parts[i + 2]
        text = text (text == "" ? "" : "<br>") ending " (" count[key] ")"
    }
    return text == "" ? "-" : text
}
END {
    print "| state | how Windows is modelled, where Wine differs | forward kinds: the run; then the next run (kinds) | revert kinds |"
    print "|---|---|---|---|"
    for (i = 1; i <= states; i++)
        print "| " order[i] " | " source[order[i]] " | " cell(order[i], "forward") " | " cell(order[i], "revert") " |"
}' "$1"
