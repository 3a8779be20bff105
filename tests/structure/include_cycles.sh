#!/bin/sh
# Fails when source folders include each other, directly or through others. A folder is a
# top-level folder of the program or one folder of platform/; tests, benchmarks and fuzzers
# sit above everything and are left out.
set -eu
root=${1:?usage: include_cycles.sh SOURCE_ROOT}
cd "$root"

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

find . \( -path ./build -o -path ./tests -o -path ./bench -o -path ./fuzz -o -path './.*' \) -prune \
    -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' |
while read -r file; do
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" |
        while read -r included; do
            # Each pair on its own, so tsort sees the folders as nodes even without an edge.
            printf '%s %s\n' "$file" "$included"
        done
done | awk '
    function folder(path,  parts, n) {
        n = split(path, parts, "/")
        if (n < 2) return ""
        if (parts[1] == "platform" && n >= 3) return parts[1] "/" parts[2]
        return parts[1]
    }
    { from = folder($1); to = folder($2)
      if (from != "" && to != "" && from != to) print from, to }' | sort -u >"$edges"

if ! tsort "$edges" >/dev/null 2>"$edges.err"; then
    echo "include cycle between folders:" >&2
    cat "$edges.err" >&2
    echo "folder edges:" >&2
    cat "$edges" >&2
    rm -f "$edges.err"
    exit 1
fi
rm -f "$edges.err"
echo "no include cycle among $(tr ' ' '\n' <"$edges" | sort -u | wc -l) folders"
