#!/usr/bin/env bash
# Starts zavo on its demo defaults: a demo directory with the support file
# and a settings file, and two lookup-station simulators on ptys, a dial-up
# station behind a modem on COM1 and a direct-line station on COM2.
set -euo pipefail
build=${1:-build}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
case "$build" in /*) ;; *) build=$root/$build ;; esac
demo=$root/demo
station=$build/tools/station/zavo-station
for prog in "$build/zavo" "$station"; do
  if [ ! -x "$prog" ]; then
    echo "demo: $prog is not built; run 'make run' (or 'make build') first" >&2
    exit 1
  fi
done
mkdir -p "$demo"
cp "$root/data/ZAVOINFO.DAT" "$demo/"
if [ ! -f "$demo/ZAVO.DAT" ]; then
  # LPT1, 2400 bit/s modem on COM1 at IRQ4, the station's number, FIM A.
  printf '1 2 COM1 2400 18005550142 NO \xc8\xc8\xc8\xc8\xc8\xc8\xc8\xc8 YES IRQ4 A T 1' > "$demo/ZAVO.DAT"
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # A station ends within 2 s; the next run must not meet it on the way out.
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -f "$demo/com1" "$demo/com2"
}
trap cleanup EXIT

# Links left by a run that was killed could point at another terminal's pty.
rm -f "$demo/com1" "$demo/com2"
"$station" --pty "$demo/com1" --mode modem --db "$root/data/demo-addresses.txt" \
  --log "$demo/station-com1.log" >/dev/null 2>"$demo/station-com1.err" &
pids+=($!)
"$station" --pty "$demo/com2" --mode direct --db "$root/data/demo-addresses.txt" \
  --log "$demo/station-com2.log" >/dev/null 2>"$demo/station-com2.err" &
pids+=($!)
for _ in $(seq 50); do
  [ -e "$demo/com1" ] && [ -e "$demo/com2" ] && break
  kill -0 "${pids[0]}" 2>/dev/null && kill -0 "${pids[1]}" 2>/dev/null || break
  sleep 0.1
done
# Without its stations the program would start with dead lines.
for n in 1 2; do
  if [ ! -e "$demo/com$n" ]; then
    echo "demo: the lookup station for COM$n did not start:" >&2
    cat "$demo/station-com$n.err" >&2
    exit 1
  fi
done

cd "$demo"
status=0
ZAVO_COM1="$demo/com1" ZAVO_COM2="$demo/com2" ZAVO_COM3=none ZAVO_COM4=none \
  PATH="$build:$PATH" "$build/zavo" "$@" || status=$?
echo "Envelopes printed in this demo are in $demo/LPT1.PCL"
exit $status
