#!/bin/sh
# Fails when a ctest name of this build is not one a maintainer can rerun: a parameter printed
# as bytes (they change every run), a bare index, or the parameter's comment kept in the name.
# usage: stable_names.sh BUILD_DIR
set -eu
names=$(ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || { echo "no tests listed in $1" >&2; exit 1; }
bad=$(printf '%s\n' "$names" | grep -E '#|object <|/[0-9]+$|[[:space:]]' || true)
if [ -n "$bad" ]; then
    printf 'not a stable name:\n%s\n' "$bad" >&2
    exit 1
fi
