# The archive shapes of the extraction benchmarks and what bench/install and
# bench/devpk share: making a shape's files, timing interleaved runs, the
# median ratio with its spread, peak memory and system calls. Sourced, not
# run.
#
# Every timing is of the page cache: the archives and the tar file are read
# once before the rounds and stay cached (the machine has the memory for the
# largest shape), the output goes to a fresh folder of the same file system,
# and nothing is synced.

shapes_all="mixed tiny tail 2001 big"

# entries, smallest and largest size of a shape.
shape_sizes() {
    case "$1" in
        mixed) echo "3000 1 65536" ;;
        tiny) echo "100000 10 500" ;;
        tail) echo "10000 1999 1999" ;;
        2001) echo "10000 2001 2001" ;;
        big) echo "32 16777215 16777215" ;;
        *) return 1 ;;
    esac
}

shape_title() {
    case "$1" in
        mixed) echo "mixed: 3,000 entries of 1 B to 64 KiB" ;;
        tiny) echo "tiny: 100,000 entries of 10 to 500 B" ;;
        tail) echo "tail-heavy: 10,000 entries of 1,999 B" ;;
        2001) echo "2001: 10,000 entries of 2,001 B" ;;
        big) echo "big: 32 entries of 16,777,215 B" ;;
    esac
}

# Checks a comma- or blank-separated list of shapes; prints it blank-separated.
shape_names() {
    local list=${1//,/ } name
    [ "$list" = all ] && list=$shapes_all
    for name in $list; do
        shape_sizes "$name" >/dev/null || {
            echo "unknown shape \"$name\" (known: $shapes_all, all)" >&2
            return 1
        }
    done
    echo $list
}

# make_shape NAME DIR BIN: the shape's files in DIR/SRC, its four packets in
# DIR/PACKETS (VELINS.VPK and ADDON1 to ADDON3.VPK), the same files in
# DIR/set.tar in the same order, and DIR/names; all of it read once so that
# it is in the page cache.
make_shape() {
    local name=$1 dir=$2 bin=$3 entries min max
    read -r entries min max <<<"$(shape_sizes "$name")"
    mkdir -p "$dir"
    "$bin/bench_make_shape" --entries "$entries" --min "$min" --max "$max" --packets 4 "$dir"
    tar -cf "$dir/set.tar" -C "$dir/SRC" -T "$dir/names"
    cat "$dir"/PACKETS/*.VPK "$dir/set.tar" >/dev/null
}

shape_entries() { read -r entries _ <<<"$(shape_sizes "$1")"; echo "$entries"; }
shape_bytes() { du -cb "$1"/PACKETS/*.VPK | tail -1 | cut -f1; }

# timed COMMAND...: runs it; its wall time in microseconds goes to $elapsed.
timed() {
    local start=$EPOCHREALTIME status=0
    "$@" || status=$?
    local end=$EPOCHREALTIME
    elapsed=$((${end/./} - ${start/./}))
    return $status
}

# ratio_stats "P1 P2 ..." "T1 T2 ...": the median of the round-by-round ratios
# P/T and their smallest and largest, as "median (min-max)".
ratio_stats() {
    awk -v p="$1" -v t="$2" 'BEGIN {
        n = split(p, a, " "); split(t, b, " ")
        for (i = 1; i <= n; i++) r[i] = a[i] / b[i]
        for (i = 2; i <= n; i++) { v = r[i]; for (j = i - 1; j >= 1 && r[j] > v; j--) r[j + 1] = r[j]; r[j + 1] = v }
        m = (n % 2) ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2
        printf "%.2f (%.2f-%.2f)", m, r[1], r[n]
    }'
}

# median "V1 V2 ...": the median of the values.
median_of() {
    printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END {
        print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ms_of() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }

# same_files SRC OUT: OUT holds every file of SRC with the same bytes (and may
# hold others of its own); otherwise says what differs and fails.
same_files() {
    local differences
    differences=$(diff -rq "$1" "$2" 2>&1 | grep -v "^Only in $2" | head -5 || true)
    if [ -n "$differences" ]; then
        echo "$differences" >&2
        return 1
    fi
}

# peak_kb COMMAND...: the command's peak resident size in KB (GNU time's
# maximum resident set size of the child), or "-" when /usr/bin/time is
# missing (Debian package time).
peak_kb() {
    if [ ! -x /usr/bin/time ]; then
        echo "-"
        return
    fi
    local file
    file=$(mktemp)
    /usr/bin/time -f '%M' -o "$file" "$@" >/dev/null 2>&1 || true
    tail -1 "$file"
    rm -f "$file"
}

# syscalls_of ENTRIES COMMAND...: the command's system calls (strace -c -f,
# its children included) per entry, in all and for the five most frequent,
# as "total: a, b, c ..."; "-" when strace is missing.
syscalls_of() {
    local entries=$1 file
    shift
    if ! command -v strace >/dev/null 2>&1; then
        echo "-"
        return
    fi
    file=$(mktemp)
    strace -c -f -o "$file" "$@" >/dev/null 2>&1 || true
    awk -v n="$entries" '
        $NF == "total" { total = $4 }
        $1 ~ /^[0-9.]+$/ && $NF != "total" && NF >= 5 { calls[$NF] = $4 }
        END {
            line = sprintf("%.2f:", total / n)
            k = 0
            while (k < 5) {
                best = ""; for (c in calls) if (best == "" || calls[c] > calls[best]) best = c
                if (best == "") break
                line = line sprintf(" %s %.2f", best, calls[best] / n); delete calls[best]; k++
            }
            print line
        }' "$file"
    rm -f "$file"
}
