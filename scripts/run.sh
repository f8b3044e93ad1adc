#!/usr/bin/env bash
# Sets up, builds, starts a private demo LysKOM server on the loopback and opens Ombrel on it
# with a stored connection configuration named "Demo". Needs a desktop session.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Ombrel needs a desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  exit 2
fi
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ombrel tervax

demo=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-demo.XXXXXX")
fifo="$demo/out"
mkfifo "$fifo"
python3 scripts/demoserver.py "$demo/server" >"$fifo" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$demo"
}
trap cleanup EXIT INT TERM

exec 3<"$fifo"
read -r first <&3
case "$first" in
  PORT\ *) port=${first#PORT } ;;
  *) echo "The demo server did not start: $first" >&2; exit 1 ;;
esac
read -r info <&3 || true
echo "$info"

# The demo keeps its settings apart from the user's own.
export XDG_CONFIG_HOME="$demo/config"
mkdir -p "$XDG_CONFIG_HOME/Nostel"
cat >"$XDG_CONFIG_HOME/Nostel/Ombrel.ini" <<INI
[0.x]
DefaultConfiguration=Demo
WindowPosTop=30
WindowPosLeft=30
WindowPosWidth=1100
WindowPosHeight=750
Demo\\_=
Demo\\Server=::1
Demo\\Port=$port
Demo\\User=Demo User
Demo\\Pwd=
Demo\\SavePwd=0
Demo\\UseProxy=0
INI
echo "Password for the demo user: demo (the program asks for it)."
build/bin/ombrel -a -c Demo
