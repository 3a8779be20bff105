# Sourced by the X11 session scripts, which define patience (seconds) and fail MESSAGE.
# await WHAT COMMAND...: polls COMMAND until it succeeds; running out of time fails, and so does
# the program's end while waiting when the script defines alive.
await() {
    what=$1
    shift
    end=$(($(date +%s) + patience))
    until "$@"; do
        if command -v alive >/dev/null 2>&1; then
            alive || fail "the program ended while waiting for $what"
        fi
        [ "$(date +%s)" -lt "$end" ] || fail "waited ${patience}s in vain for $what"
        sleep 0.2
    done
}
