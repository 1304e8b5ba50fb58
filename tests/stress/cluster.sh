#!/bin/bash
# make stress-cluster: hue-stress with the door and BBS directories on a replicated GlusterFS
# volume, seen through three FUSE mounts the way three machines see it (each mount is a client
# stack of its own), beside the same rounds on one local disk.
#
#   cluster.sh [--settings tuned|defaults] [--rounds N] [--fault-round N] DIR
#
# DIR holds everything of the run: the glusterd started here (its working, run and log
# directories), the three bricks of the replica-3 volume, the three mount points, the logs of
# every hue-stress run and the results that `make bench` shows. `tuned` is the volume and
# mount settings of the sysop's guide; `defaults` is the volume as created and plain mounts.
#
# The runs:
#   local       the rounds on one local disk (the figures to compare with);
#   cluster     the rounds across the three mounts; in the fault round brick 2 is killed
#               mid-round, started again after the round, the volume healed and checked again;
#   lost-mount  mount 3 is forced off while its programs run (they must end with their
#               documented errors, or by SIGBUS when their own program file was on the mount
#               and the kernel can no longer page it in; nothing lost, nothing half-written),
#               then mounted again;
#   refusal     a view that is not the shared directory must be refused at start.
# Whatever happens (a failed check, an error, an interruption), the mounts are unmounted, the
# volume is stopped and deleted, and the glusterd started here is ended by its pid.
# Exit code 0 when nothing was lost or hung and every run held. Every figure taken from a run
# of hue-stress is one of its BENCH lines.
#
# hue-stress runs these steps of this script as its fault and repair commands:
#   cluster.sh kill-brick DIR N | restart-bricks DIR | lose-mount DIR N | remount DIR N
set -u

VOL=hue
SELF=$(readlink -f "$0")
# The client-side caches of the volume, each turned off; the replicas' eager lock, off (with
# it, a client keeps a file's internal write lock after its write and another client's write
# waits up to cluster.post-op-delay-secs, a second, for it); and the mount options.
TUNED_VOLUME_OPTIONS="performance.write-behind performance.io-cache performance.read-ahead"
TUNED_VOLUME_OPTIONS+=" performance.quick-read performance.stat-prefetch performance.open-behind"
TUNED_VOLUME_OPTIONS+=" cluster.eager-lock"
TUNED_MOUNT_OPTIONS="direct-io-mode=enable,attribute-timeout=0,entry-timeout=0,negative-timeout=0"

say() { echo "stress-cluster: $*"; }
# Arithmetic on decimals: calc EXPRESSION DECIMALS; a comparison gives 1 or 0.
calc() { awk "BEGIN { printf \"%.${2:-0}f\", $1 }" 2>/dev/null; }
die() {
  say "$*" >&2
  exit 2
}

layout() {
  D=$(readlink -f "$1")
  GD=$D/glusterd
  RUN=$GD/run
  LOG=$GD/log
  BRICKS=$D/bricks
}

# A mount of this run at that path, also one whose connection is gone (a stat of it fails).
mounted() { awk -v m="$1" '$5 == m { found = 1 } END { exit !found }' /proc/self/mountinfo; }

# Unmounts; a mount still in use has its connection cut first (what is stuck in it, a lock
# request that is never answered, ends with an error) and is then taken out of the tree.
unmount() {
  mounted "$1" || return 0
  umount "$1" 2>/dev/null && return 0
  umount -f "$1" 2>/dev/null
  if mounted "$1"; then umount -l "$1"; fi
}

gl() { gluster --mode=script --glusterd-sock="$RUN/glusterd.socket" --log-file="$LOG/cli.log" "$@"; }

# The pid in a pid file, when that process is alive and its command line names this run's
# directory (so that nothing else is ever ended).
own_pid() {
  local pid
  pid=$(cat "$1" 2>/dev/null) || return 1
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF "$D" || return 1
  echo "$pid"
}

end_pid() {
  local pid=$1 i
  kill "$pid" 2>/dev/null
  for i in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.2
  done
  kill -9 "$pid" 2>/dev/null
}

# Bricks of the volume that glusterd reports online.
bricks_online() {
  gl volume status "$VOL" --xml 2>/dev/null | awk -v bricks="$BRICKS/" '
    /<path>/ { path = $0; sub(/.*<path>/, "", path); sub(/<\/path>.*/, "", path) }
    /<status>/ { s = $0; sub(/.*<status>/, "", s); sub(/<\/status>.*/, "", s)
                 if (index(path, bricks) == 1 && s == "1") n++ }
    END { print n + 0 }'
}

mount_view() {
  local n=$1 opts
  opts=$(cat "$D/mount-options")
  mkdir -p "$D/m$n"
  mount -t glusterfs -o "${opts:+$opts,}log-file=$LOG/m$n.log" "$(cat "$D/address"):/$VOL" "$D/m$n"
}

# --- the steps hue-stress runs mid-round ---

kill_brick() {
  local n=$1 pidfile pid i
  pidfile=$(find "$RUN/vols/$VOL" -name "*-bricks-b$n.pid" 2>/dev/null | head -1)
  pid=$(own_pid "$pidfile") || die "brick b$n is not running"
  kill -9 "$pid"
  for i in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  say "brick b$n (pid $pid) killed"
}

restart_bricks() {
  local start i healed
  start=$(date +%s.%N)
  # glusterd must have seen the brick go before it starts it again.
  for i in $(seq 100); do
    [ "$(bricks_online)" -lt 3 ] && break
    sleep 0.1
  done
  for i in $(seq 60); do
    gl volume start "$VOL" force >/dev/null
    sleep 1
    [ "$(bricks_online)" = 3 ] && break
  done
  [ "$(bricks_online)" = 3 ] || die "the killed brick did not come back"
  # The heal is refused until the self-heal daemon has the brick again; the count of entries
  # still to heal below decides either way.
  for i in $(seq 30); do
    gl volume heal "$VOL" >/dev/null 2>&1 && break
    sleep 1
  done
  healed=0
  for i in $(seq 300); do
    if [ "$(gl volume heal "$VOL" statistics heal-count 2>/dev/null |
      grep -c '^Number of entries: 0$')" = 3 ]; then
      healed=1
      break
    fi
    sleep 1
  done
  [ "$healed" = 1 ] || die "the volume did not heal within 300 s"
  calc "$(date +%s.%N) - $start" 1 >"$D/heal-seconds"
  say "brick back and the volume healed in $(cat "$D/heal-seconds") s"
}

lose_mount() {
  local m=$D/m$1
  # A forced unmount cuts the mount's connection at once (every call through it fails with
  # "Transport endpoint is not connected"); a lazy one then takes it out of the tree.
  umount -f "$m" 2>/dev/null
  if mounted "$m"; then umount -l "$m"; fi
  say "mount m$1 forced off"
}

# --- set-up and tear-down ---

snapshot_system() { find /var/run/gluster /var/lib/glusterd /var/log/glusterfs 2>/dev/null | sort; }

# glusterd keeps a few things in fixed places whatever its directories (sockets of the bricks
# and the self-heal daemon, empty state directories): what this run added there is removed
# again, only sockets, empty files and empty directories.
clean_system() {
  [ -f "$D/system-before.txt" ] || return 0
  snapshot_system | comm -13 "$D/system-before.txt" - | sort -r | while read -r p; do
    if [ -S "$p" ] || { [ -f "$p" ] && [ ! -s "$p" ]; }; then
      rm -f "$p"
    elif [ -d "$p" ]; then
      rmdir "$p" 2>/dev/null
    fi
  done
  rm -f "$D/system-before.txt"
}

STRESS_PID=
GLUSTERD_PID=
TORN_DOWN=0

teardown() {
  [ "$TORN_DOWN" = 1 ] && return
  TORN_DOWN=1
  local m pidfile pid
  if [ -n "$STRESS_PID" ] && kill -0 "$STRESS_PID" 2>/dev/null; then
    kill -TERM -- "-$STRESS_PID" 2>/dev/null
    sleep 2
    kill -KILL -- "-$STRESS_PID" 2>/dev/null
    wait "$STRESS_PID" 2>/dev/null
  fi
  for m in "$D"/m1 "$D"/m2 "$D"/m3; do
    unmount "$m"
  done
  if [ -n "$GLUSTERD_PID" ] && kill -0 "$GLUSTERD_PID" 2>/dev/null; then
    gl volume stop "$VOL" force >/dev/null 2>&1
    gl volume delete "$VOL" >/dev/null 2>&1
  fi
  # Bricks and the self-heal daemon that glusterd started and left running.
  find "$RUN" -name '*.pid' ! -name glusterd.pid 2>/dev/null | while read -r pidfile; do
    pid=$(own_pid "$pidfile") && end_pid "$pid"
  done
  if [ -n "$GLUSTERD_PID" ]; then
    end_pid "$GLUSTERD_PID"
    wait "$GLUSTERD_PID" 2>/dev/null
  fi
  clean_system
  rm -rf "$BRICKS"
  say "torn down: mounts gone, volume deleted, glusterd (pid ${GLUSTERD_PID:-none}) ended"
}

# What an interrupted earlier run may have left: its mounts and its processes.
clear_leftovers() {
  local m pidfile pid
  for m in "$D"/m1 "$D"/m2 "$D"/m3; do
    unmount "$m"
  done
  find "$RUN" -name '*.pid' 2>/dev/null | while read -r pidfile; do
    pid=$(own_pid "$pidfile") && end_pid "$pid"
  done
  rm -rf "$GD" "$BRICKS"
}

start_volume() {
  local address=$1 settings=$2 i opt
  mkdir -p "$GD/work" "$RUN" "$LOG" "$BRICKS/b1" "$BRICKS/b2" "$BRICKS/b3"
  cat >"$GD/glusterd.vol" <<EOF
volume management
    type mgmt/glusterd
    option working-directory $GD/work
    option run-directory $RUN
    option logging-directory $LOG
    option glusterd-sockfile $RUN/glusterd.socket
    option transport-type socket
    option transport.socket.listen-port 24007
    option ping-timeout 0
    option event-threads 1
end-volume
EOF
  setsid glusterd -N -f "$GD/glusterd.vol" -p "$RUN/glusterd.pid" -l "$LOG/glusterd.log" </dev/null >/dev/null 2>&1 &
  GLUSTERD_PID=$!
  for i in $(seq 100); do
    gl volume list >/dev/null 2>&1 && break
    kill -0 "$GLUSTERD_PID" 2>/dev/null || die "glusterd ended at start; see $LOG/glusterd.log"
    sleep 0.2
  done
  say "glusterd started (pid $GLUSTERD_PID), address $address"
  # Three bricks on one machine: GlusterFS wants `force` for that.
  gl volume create "$VOL" replica 3 "$address:$BRICKS/b1" "$address:$BRICKS/b2" \
    "$address:$BRICKS/b3" force >/dev/null || die "volume create failed; see $LOG"
  if [ "$settings" = tuned ]; then
    for opt in $TUNED_VOLUME_OPTIONS; do
      gl volume set "$VOL" "$opt" off >/dev/null || die "volume set $opt off failed"
    done
    echo "$TUNED_MOUNT_OPTIONS" >"$D/mount-options"
  else
    : >"$D/mount-options"
  fi
  gl volume start "$VOL" >/dev/null || die "volume start failed; see $LOG"
  echo "$address" >"$D/address"
  for i in 1 2 3; do
    mount_view "$i" || die "mount $i failed; see $LOG/m$i.log"
  done
  if [ "$settings" = tuned ]; then
    say "volume $VOL (replica 3) with" "$TUNED_VOLUME_OPTIONS" "off; mounted 3 times with $TUNED_MOUNT_OPTIONS"
  else
    say "volume $VOL (replica 3) with its defaults; mounted 3 times without options"
  fi
}

# Runs hue-stress in a process group of its own (so that an interruption ends all it started)
# with its output on the terminal and in DIR/NAME.log. Returns its exit code.
run_stress() {
  local name=$1 rc tail_pid
  shift
  say "== $name: hue-stress $*"
  : >"$D/$name.log"  # there before tail looks for it
  setsid "$HUE_BIN/hue-stress" "$@" >"$D/$name.log" 2>&1 </dev/null &
  STRESS_PID=$!
  tail -n +1 -f --pid="$STRESS_PID" "$D/$name.log" &
  tail_pid=$!
  wait "$STRESS_PID"
  rc=$?
  STRESS_PID=
  wait "$tail_pid" 2>/dev/null
  return "$rc"
}

# A figure of a run's log: the value of its BENCH line of that name.
figure() { awk -v n="$2" '$1 == "BENCH" && $2 == n { print $3 }' "$D/$1.log" 2>/dev/null; }

main() {
  local settings=tuned rounds=6 fault_round=3
  while [ $# -gt 1 ]; do
    case $1 in
    --settings) settings=$2 ;;
    --rounds) rounds=$2 ;;
    --fault-round) fault_round=$2 ;;
    *) die "unknown option $1" ;;
    esac
    shift 2
  done
  [ $# = 1 ] || die "usage: cluster.sh [--settings tuned|defaults] [--rounds N] [--fault-round N] DIR"
  case $settings in tuned | defaults) ;; *) die "--settings is tuned or defaults" ;; esac
  [ "$(id -u)" = 0 ] || die "needs root (glusterd, FUSE mounts)"
  for c in glusterd gluster mount.glusterfs; do
    command -v "$c" >/dev/null || die "$c is missing (glusterfs-server, glusterfs-client)"
  done
  [ -c /dev/fuse ] || die "/dev/fuse is missing: FUSE mounts cannot be made here"
  : "${HUE_BIN:?HUE_BIN must name the built programs}"
  [ -x "$HUE_BIN/hue-stress" ] || die "$HUE_BIN/hue-stress is not built"
  mkdir -p "$1"
  layout "$1"
  clear_leftovers
  rm -f "$D/heal-seconds"
  if ss -ltn 2>/dev/null | awk '{print $4}' | grep -q ':24007$'; then
    die "port 24007 is taken: a glusterd runs on this machine already; this run starts its own" \
      "and leaves that one alone"
  fi
  local address
  address=$(ip -4 -o addr show scope global 2>/dev/null | awk '{sub(/\/.*/, "", $4); print $4; exit}')
  [ -n "$address" ] || die "no address other than the loopback (GlusterFS refuses bricks on it)"
  snapshot_system >"$D/system-before.txt"
  trap teardown EXIT
  trap 'say "interrupted"; exit 130' INT TERM HUP

  local common=(--rounds "$rounds" --doors 64 --pushes 64 --loaders 16 --bound-seconds 60)
  local views="$D/m1,$D/m2,$D/m3"
  local rc_local rc_cluster rc_lost refusal=failed
  run_stress local "${common[@]}"
  rc_local=$?
  start_volume "$address" "$settings"
  local me="bash '$SELF'" dir="'$D'"
  run_stress cluster "${common[@]}" --views "$views" --fault-round "$fault_round" \
    --fault-command "$me kill-brick $dir 2" --repair-command "$me restart-bricks $dir"
  rc_cluster=$?
  run_stress lost-mount --rounds 3 --doors 64 --pushes 64 --loaders 16 --bound-seconds 60 \
    --views "$views" --fault-round 2 --lost-view 3 --fault-after 40 \
    --fault-command "$me lose-mount $dir 3" --repair-command "$me remount $dir 3"
  rc_lost=$?
  mkdir -p "$D/not-shared"
  say "== refusal: hue-stress --views $D/m1,$D/not-shared"
  "$HUE_BIN/hue-stress" --rounds 1 --views "$D/m1,$D/not-shared" >"$D/refusal.log" 2>&1
  local rc_refusal=$?
  cat "$D/refusal.log"
  if [ "$rc_refusal" = 2 ] && grep -q 'is not the same directory' "$D/refusal.log"; then
    refusal=refused
  fi
  rmdir "$D/not-shared"
  teardown

  # The figures, beside the local disk, and the verdict.
  local rps_l rps_c lat_l lat_c ratio lat_verdict verdict=OK
  rps_l=$(figure local stress_runs_per_second)
  rps_c=$(figure cluster stress_runs_per_second)
  lat_l=$(figure local stress_max_latency)
  lat_c=$(figure cluster stress_max_latency)
  ratio=$(calc "${lat_c:-0} / ${lat_l:-1}" 1)
  lat_verdict=$([ -n "$lat_c" ] && [ "$(calc "${lat_c:-0} <= 10 * ${lat_l:-0}")" = 1 ] &&
    echo met || echo MISSED)
  local checks_c missing_c checks_m hung_c failed_c hung_m failed_m
  checks_c=$(figure cluster stress_checks_failed)
  missing_c=$(figure cluster stress_callers_missing)
  checks_m=$(figure lost-mount stress_checks_failed)
  hung_c=$(figure cluster stress_hung)
  failed_c=$(figure cluster stress_failed)
  hung_m=$(figure lost-mount stress_hung)
  failed_m=$(figure lost-mount stress_failed)
  local documented gone
  documented=$(figure lost-mount stress_documented_ends)
  gone=$(figure lost-mount stress_program_file_gone)
  [ "$rc_local" = 0 ] && [ "$rc_cluster" = 0 ] && [ "$rc_lost" = 0 ] && [ "$refusal" = refused ] ||
    verdict=FAILED
  {
    echo "settings=$settings"
    echo "date=$(date '+%Y-%m-%d %H:%M')"
    echo "rounds=$rounds"
    echo "fault_round=$fault_round"
    echo "local_runs_per_second=${rps_l:--}"
    echo "runs_per_second=${rps_c:--}"
    echo "local_max_latency=${lat_l:--}"
    echo "max_latency=${lat_c:--}"
    echo "latency_ratio=${ratio:--}"
    echo "checks_failed=${checks_c:--}"
    echo "callers_missing=${missing_c:--}"
    echo "hung=${hung_c:--}"
    echo "failed=${failed_c:--}"
    echo "lost_mount_checks_failed=${checks_m:--}"
    echo "lost_mount_hung=${hung_m:--}"
    echo "lost_mount_failed=${failed_m:--}"
    echo "lost_mount_documented_errors=${documented:-0}"
    echo "lost_mount_program_file_gone=${gone:-0}"
    echo "refusal=$refusal"
    echo "verdict=$verdict"
  } >"$D/results-$settings.txt"
  write_bench_results

  echo
  echo "=== stress-cluster: settings $settings, $rounds rounds of 64 doors, 64 HUEPUSH, 16 HUELOAD and the writer ==="
  printf '%-34s %14s %18s\n' "" "one local disk" "3 mounts, replica 3"
  printf '%-34s %14s %18s\n' "program runs a second" "${rps_l:--}" "${rps_c:--}"
  printf '%-34s %14s %18s\n' "worst process latency (s)" "${lat_l:--}" "${lat_c:--} (${ratio:--}x, $lat_verdict)"
  printf '%-34s %14s %18s\n' "checks failed" "$(figure local stress_checks_failed)" "${checks_c:--}"
  printf '%-34s %14s %18s\n' "callers missing at some check" "$(figure local stress_callers_missing)" "${missing_c:--}"
  printf '%-34s %14s %18s\n' "processes hung / failed" "$(figure local stress_hung) / $(figure local stress_failed)" "${hung_c:--} / ${failed_c:--}"
  echo "brick 2 killed in round $fault_round: brick back and the volume healed in $(cat "$D/heal-seconds" 2>/dev/null || echo -) s"
  grep -h '^round' "$D/cluster.log" | grep -v ': [0-9]* processes in [0-9.]* s$' | grep -v 'after the repair$' |
    sed 's/^/  problem: /'
  echo "mount 3 forced off in round 2: ${documented:-0} processes ended with documented errors," \
    "${gone:-0} by SIGBUS (their own program file on the mount: the system's end, not theirs);" \
    "checks failed: ${checks_m:--}; hung ${hung_m:--}, failed ${failed_m:--}"
  echo "a view that is not the shared directory: $refusal"
  print_side_by_side
  echo "verdict: $verdict (logs in $D)"
  [ "$verdict" = OK ]
}

# The results of both settings, side by side, when both have been run.
print_side_by_side() {
  [ -f "$D/results-tuned.txt" ] && [ -f "$D/results-defaults.txt" ] || return 0
  local k
  echo
  echo "settings side by side (latest run of each):"
  printf '  %-30s %20s %20s\n' "" "tuned" "defaults"
  for k in date local_runs_per_second runs_per_second local_max_latency max_latency \
    latency_ratio checks_failed callers_missing hung failed lost_mount_checks_failed \
    lost_mount_documented_errors lost_mount_program_file_gone refusal verdict; do
    printf '  %-30s %20s %20s\n' "$k" "$(value tuned "$k")" "$(value defaults "$k")"
  done
}

value() { sed -n "s/^$2=//p" "$D/results-$1.txt" 2>/dev/null; }

# DIR/results.txt: BENCH lines for `make bench`, from the latest run of each setting.
write_bench_results() {
  {
    if [ -f "$D/results-tuned.txt" ]; then
      local lat lat_l
      lat=$(value tuned max_latency)
      lat_l=$(value tuned local_max_latency)
      echo "BENCH cluster.runs_per_second $(value tuned runs_per_second) runs/s - 3 mounts of a replica-3 volume, tuned settings ($(value tuned date))"
      echo "BENCH cluster.local_runs_per_second $(value tuned local_runs_per_second) runs/s - the same rounds on one local disk"
      echo "BENCH cluster.local_max_latency $lat_l s - the same rounds on one local disk"
      echo "BENCH cluster.max_latency $lat s $([ "$(calc "$lat <= 10 * $lat_l")" = 1 ] && echo met || echo MISSED) <=10x the local disk's $lat_l s ($(value tuned latency_ratio)x)"
      echo "BENCH cluster.checks_failed $(value tuned checks_failed) checks $([ "$(value tuned checks_failed)" = 0 ] && [ "$(value tuned hung)" = 0 ] && echo met || echo MISSED) nothing lost or hung in any round, a brick killed in round $(value tuned fault_round)"
      echo "BENCH cluster.lost_mount.checks_failed $(value tuned lost_mount_checks_failed) checks $([ "$(value tuned lost_mount_checks_failed)" = 0 ] && [ "$(value tuned lost_mount_hung)" = 0 ] && echo met || echo MISSED) nothing lost or half-written with mount 3 forced off mid-round ($(value tuned lost_mount_documented_errors) documented ends, $(value tuned lost_mount_program_file_gone) by SIGBUS with the program file on the mount)"
    fi
    if [ -f "$D/results-defaults.txt" ]; then
      echo "BENCH cluster.defaults.runs_per_second $(value defaults runs_per_second) runs/s - volume defaults and plain mounts ($(value defaults date))"
      echo "BENCH cluster.defaults.max_latency $(value defaults max_latency) s - volume defaults and plain mounts"
      echo "BENCH cluster.defaults.checks_failed $(value defaults checks_failed) checks - volume defaults: $(value defaults callers_missing) callers missing at some check"
      echo "BENCH cluster.defaults.lost_mount.checks_failed $(value defaults lost_mount_checks_failed) checks - volume defaults, mount 3 forced off mid-round"
    fi
  } >"$D/results.txt"
}

case ${1:-} in
kill-brick)
  layout "$2"
  kill_brick "$3"
  ;;
restart-bricks)
  layout "$2"
  restart_bricks
  ;;
lose-mount)
  layout "$2"
  lose_mount "$3"
  ;;
remount)
  layout "$2"
  mount_view "$3" && say "mount m$3 back"
  ;;
*) main "$@" ;;
esac
