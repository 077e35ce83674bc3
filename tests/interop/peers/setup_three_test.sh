#!/usr/bin/env bash
# setup-three installs three.js once per machine: the first clone's set-up asks npm, a second
# clone's links the cached install and never runs npm. npm and node are stand-ins here that log
# their calls, so the test needs no registry.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
setup="$here/setup-three"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
log="$work/npm.log"
: >"$log"
cat >"$work/bin/node" <<'EOF'
#!/bin/sh
exit 0
EOF
# "npm ci --prefix DIR ..." makes DIR/node_modules/three/package.json, unless NPM_FAILS is set.
cat >"$work/bin/npm" <<'EOF'
#!/bin/sh
echo "$*" >>"$NPM_LOG"
[ -z "${NPM_FAILS:-}" ] || exit 1
prefix=""
while [ $# -gt 0 ]; do
  [ "$1" = --prefix ] && prefix="$2"
  shift
done
mkdir -p "$prefix/node_modules/three" && echo '{"name":"three"}' >"$prefix/node_modules/three/package.json"
EOF
chmod +x "$work/bin/node" "$work/bin/npm"
export PATH="$work/bin:$PATH" NPM_LOG="$log" FBX_PEER_CACHE="$work/cache"

failures=0
check() { # check WHAT CONDITION...
  local what="$1"
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
calls() { wc -l <"$log" | tr -d ' '; }
has_three() { [ -f "$1/node_modules/three/package.json" ] && cmp -s "$here/package-lock.json" "$1/.installed-lock.json"; }

# First clone: one npm install, into the cache; the clone's folder links to it.
"$setup" "$work/clone1/build/peers/three" 2>/dev/null
check "the first clone runs npm once" [ "$(calls)" = 1 ]
check "the first clone's folder links into the cache" [ -L "$work/clone1/build/peers/three" ]
check "the first clone has three.js" has_three "$work/clone1/build/peers/three"
check "the cache holds one install" [ "$(find "$work/cache" -mindepth 1 -maxdepth 1 | wc -l)" = 1 ]

# Second clone, with npm refusing everything: nothing is installed, the cached one is linked.
NPM_FAILS=1 "$setup" "$work/clone2/build/peers/three" 2>/dev/null
check "a second clone runs no npm" [ "$(calls)" = 1 ]
check "the second clone has three.js" has_three "$work/clone2/build/peers/three"
NPM_FAILS=1 "$setup" "$work/clone1/build/peers/three" 2>/dev/null
check "a second run in the first clone runs no npm" [ "$(calls)" = 1 ]

# A clone with an install of its own from before the cache (another lock): it becomes the link.
old="$work/clone3/build/peers/three"
mkdir -p "$old/node_modules/three"
echo '{}' >"$old/package-lock.json"
echo '{}' >"$old/.installed-lock.json"
NPM_FAILS=1 "$setup" "$old" 2>/dev/null
check "an earlier in-place install is replaced by the link" [ -L "$old" ]
check "the third clone has three.js" has_three "$old"
check "and runs no npm" [ "$(calls)" = 1 ]

# A folder that holds something else is left alone.
other="$work/clone4/build/peers/three"
mkdir -p "$other"
echo keep >"$other/notes.txt"
check "a folder of other content is refused" bash -c "! NPM_FAILS=1 '$setup' '$other' 2>/dev/null"
check "and kept" [ -f "$other/notes.txt" ]

# An empty cache with the registry unreachable: the set-up fails and leaves no half install.
export FBX_PEER_CACHE="$work/cache2"
check "a failed install fails the set-up" bash -c "! NPM_FAILS=1 '$setup' '$work/clone5/three' 2>/dev/null"
check "and leaves nothing in the cache" [ -z "$(ls -A "$work/cache2")" ]
check "nor a folder in the clone" [ ! -e "$work/clone5/three" ]

echo "$((15 - failures)) passed, $failures failed"
((failures == 0))
