#!/usr/bin/env bash
# Kills the headless program with SIGKILL at random moments of its runs, in
# both modes (a commit per insert, --commit-every), on an embedded database and
# on a database of the Firebird server on loopback, and checks after each kill,
# and after a last run to the end, what a killed run may leave:
#   - nobody holds two wallets of one sub-service;
#   - a commit per insert: one more person at most with a single wallet (the
#     one in progress); in groups: none;
#   - the configuration file and the registry files are still there, readable
#     and unchanged (nothing was to change in them), no stray file beside them;
#   - the last run serves everyone left, exit code 0.
# Not part of the default test run (scripts/test.sh runs a short form of it).
#
#   scripts/crash-campaign.sh [--kills N] [--seed N] [--build DIR] [--only embedded|server]
#
# --kills: kills per mode and per database (50); --seed: the random moments,
# to replay a campaign (the runs' lengths are measured on the machine first,
# so the moments fall over a whole run: start-up, inserts, end). The server: the one scripts/test.sh started
# (VERBANECSV2_TEST_SERVER*), else one started here (as root) and stopped at
# the end. Exit code 0 when nothing was found, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

kills=50
target_ms=1500
seed=$((RANDOM * 32768 + RANDOM))
build=build
only=
while [ $# -gt 0 ]; do
  case "$1" in
    --kills) kills=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "usage: $0 [--kills N] [--seed N] [--build DIR] [--only embedded|server]" >&2; exit 2 ;;
  esac
done
batch=$PWD/$build/app/batch/CreationPortesMonnaiesBatch
[ -x "$batch" ] || { echo "crash-campaign: $batch is not built" >&2; exit 2; }
RANDOM=$seed

# On a disk, as a school's database is: the database grows to some hundred
# megabytes on a fast machine, and /tmp may be a memory file system (Firebird
# 4's engine once failed to read such a database back there).
work=$(mktemp -d /var/tmp/vcs-crash.XXXXXX)
server_dbs=
own_server=
cleanup() {
  if [ -n "$own_server" ]; then
    unset FB_SERVER_PID
    fb_server_stop
  fi
  [ -z "$server_dbs" ] || rm -f "$server_dbs"/crash-$$-*.fdb
  rm -rf "$work"
}
trap cleanup EXIT
export VERBANECSV2_ROOT=$work/root
export FIREBIRD_LOCK=$work/lock
install -d -m 0700 "$VERBANECSV2_ROOT" "$FIREBIRD_LOCK"
ini=$VERBANECSV2_ROOT/drive_c/VerbaneCSv2/VerbaneCSv2.ini
mkdir -p "$(dirname "$ini")/database"

findings=0
report=()
finding() {
  findings=$((findings + 1))
  echo "  FINDING: $*"
}

# One statement or query through isql on the current database ($db, $auth):
# its output without headings and blank lines.
sql() {
  printf 'set heading off;\n%s\n' "$1" >"$work/q.sql"
  isql-fb -q -b "${auth[@]}" "$db" -i "$work/q.sql" | sed -e '/^[[:space:]]*$/d' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//'
}

twice() { sql "select count(*) from (select individu from PORTE_MONNAIE group by individu, sous_service having count(*) > 1);"; }
incomplete() { sql "select count(*) from (select individu from PORTE_MONNAIE group by individu having count(*) = 1);"; }
wallets() { sql "select count(*) from PORTE_MONNAIE;"; }
waiting() { sql "select count(*) from INDIVIDU i where not exists (select 1 from PORTE_MONNAIE p where p.individu = i.id);"; }

add_persons() { # count
  local first
  first=$(sql "select coalesce(max(id), 0) + 1 from INDIVIDU;")
  sql "set term ^;
execute block as declare i integer = $first; begin
  while (i < $first + $1) do begin insert into INDIVIDU (id) values (:i); i = i + 1; end
end^
set term ;^
commit;" >/dev/null
}

create_database() { # isql location, ini location
  printf "create database '%s'%s;\n" "$1" "$create_auth" >"$work/create.sql"
  cat >>"$work/create.sql" <<'EOF'
create table INDIVIDU (id integer not null primary key);
create table PARAMETRES_GENERAUX (anneecourante integer, trimestrecourant integer);
create table PORTE_MONNAIE (ID integer not null primary key, individu integer, service integer,
  sous_service integer, trimestre integer, annee integer, respect_regime integer, prepaiement integer);
create index PORTE_MONNAIE_INDIVIDU on PORTE_MONNAIE (individu);
create generator PORTE_MONNAIE;
insert into PARAMETRES_GENERAUX values (2024, 2);
commit;
EOF
  isql-fb -q -b -i "$work/create.sql" >/dev/null
  {
    printf '[General]\r\nBaseName=%s\r\nUserName=SYSDBA\r\n' "$2"
    [ -z "$password" ] || printf 'Password=%s\r\n' "$password"
  } >"$ini"
  # A first run fills the configuration with every key: from then on nothing
  # is to change in the files.
  "$batch" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; echo "crash-campaign: first run failed" >&2; exit 1; }
}

# What the files must stay: contents and the listing of their folders.
files_state() {
  (cd "$VERBANECSV2_ROOT" && find . -path ./drive_c/VerbaneCSv2/database -prune -o -type f -print0 |
    sort -z | xargs -0 sha256sum)
}

# Attachments of a killed client are dropped by the server once it sees the
# connection closed; a run started before that would find the dead run's mark.
wait_server_forgets() { # pid
  [ "$where" = server ] || return 0
  local i
  for i in $(seq 300); do
    [ "$(sql "select count(*) from mon\$attachments where mon\$remote_pid = $1;")" = 0 ] && return 0
    sleep 0.1
  done
  finding "the server still lists an attachment of the killed process $1"
}

now_ms() { date +%s%3N; }

campaign() { # grouped (0 or 1)
  local grouped=$1 name="a commit per insert"
  [ "$grouped" = 0 ] || name="groups (--commit-every)"
  local arguments=()
  local before_first=0 during=0 after_end=0 i start_incomplete
  echo "== $where, $name: $kills kills"
  start_incomplete=$(incomplete)
  # Calibration: how many persons make a run of about $target_ms here. A
  # run costs a start-up plus a share per person: two runs give both, and
  # the median of three runs of the chosen size gives the span of the kills.
  local run_persons=100 started elapsed t=() n=()
  [ "$grouped" = 0 ] || run_persons=1000
  for i in 1 2 3 4 5; do
    add_persons "$run_persons"
    # Five groups a run: kills fall inside groups and between them.
    [ "$grouped" = 0 ] || arguments=(--commit-every $(((run_persons + 4) / 5)))
    started=$(now_ms)
    "$batch" "${arguments[@]}" >/dev/null 2>"$work/err" || { cat "$work/err"; finding "calibration run failed"; return; }
    t+=($(($(now_ms) - started)))
    n+=("$run_persons")
    if [ "$i" = 1 ]; then
      run_persons=$((run_persons * target_ms / (t[0] + 1)))
    elif [ "$i" = 2 ] && [ "${n[1]}" != "${n[0]}" ] && [ "${t[1]}" -gt "${t[0]}" ]; then
      local per_person_us=$(((t[1] - t[0]) * 1000 / (n[1] - n[0])))
      local start_up=$((t[0] - per_person_us * n[0] / 1000))
      [ "$per_person_us" -le 0 ] || [ "$start_up" -ge "$target_ms" ] ||
        run_persons=$(((target_ms - start_up) * 1000 / per_person_us))
    fi
    [ "$run_persons" -ge 20 ] || run_persons=20
    [ "$run_persons" -le 200000 ] || run_persons=200000
  done
  elapsed=$(printf '%s\n' "${t[@]:2}" | sort -n | sed -n 2p)
  echo "   a whole run: $run_persons persons, $elapsed ms (median of three)${arguments[*]:+, ${arguments[*]}}"
  local span=$((elapsed * 12 / 10 + 1))

  for i in $(seq "$kills"); do
    local todo
    todo=$(waiting)
    [ "$todo" -ge "$run_persons" ] || add_persons $((run_persons - todo))
    local w0 inc0
    w0=$(wallets)
    inc0=$(incomplete)
    local delay=$(( (RANDOM * 32768 + RANDOM) % span ))
    "$batch" "${arguments[@]}" >"$work/out" 2>"$work/err" &
    local pid=$!
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -KILL "$pid" 2>/dev/null || true
    local status=0
    # (quiet: the shell would report the job it saw killed)
    wait "$pid" 2>/dev/null || status=$?
    wait_server_forgets "$pid"
    local w1 inc1 dup
    w1=$(wallets)
    inc1=$(incomplete)
    dup=$(twice)
    if [ "$status" -ne 137 ]; then
      after_end=$((after_end + 1))
      [ "$status" -eq 0 ] || finding "kill $i: the run ended by itself with $status: $(tail -n 3 "$work/err")"
    elif [ "$w1" -eq "$w0" ]; then
      before_first=$((before_first + 1))
    else
      during=$((during + 1))
    fi
    [ "$dup" = 0 ] || finding "kill $i after $delay ms: $dup person(s) with two wallets of one sub-service"
    if [ "$grouped" = 0 ]; then
      [ $((inc1 - inc0)) -le 1 ] || finding "kill $i after $delay ms: $((inc1 - inc0)) more persons with one wallet"
    else
      [ "$inc1" = "$inc0" ] || finding "kill $i after $delay ms: $((inc1 - inc0)) more persons with one wallet in groups"
    fi
    [ "$(files_state)" = "$files" ] || {
      finding "kill $i after $delay ms: the configuration or registry files changed"
      diff <(echo "$files") <(files_state) || true
      files=$(files_state)
    }
  done

  # The last run, to the end: everyone left is served.
  local status=0 inc dup left
  "$batch" "${arguments[@]}" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 0 ] || finding "the last run ended with $status: $(tail -n 3 "$work/err")"
  left=$(waiting)
  inc=$(incomplete)
  dup=$(twice)
  [ "$left" = 0 ] || finding "the last run left $left person(s) without a wallet"
  [ "$dup" = 0 ] || finding "after the last run: $dup person(s) with two wallets of one sub-service"
  [ "$(files_state)" = "$files" ] || finding "the last run changed the configuration or registry files"
  local line="$where, $name: $kills kills ($before_first before anything was committed, $during after some commits, $after_end after the end), persons left with one wallet: $((inc - start_incomplete)), findings so far: $findings"
  echo "   $line"
  report+=("$line")
}

locations() {
  # Embedded: a file of <root>, the engine in the program.
  if [ "$only" != server ]; then
    where=embedded
    password=
    create_auth=" user 'SYSDBA'"
    auth=(-user SYSDBA)
    db=$VERBANECSV2_ROOT/drive_c/VerbaneCSv2/database/crash.fdb
    create_database "$db" 'C:\VerbaneCSv2\database\crash.fdb'
    files=$(files_state)
    campaign 0
    campaign 1
  fi
  if [ "$only" != embedded ]; then
    if [ -z "${VERBANECSV2_TEST_SERVER:-}" ]; then
      # shellcheck source=scripts/firebird-server.sh
      . scripts/firebird-server.sh
      if fb_server_running; then
        echo "crash-campaign: a server runs and its password is not given (VERBANECSV2_TEST_SERVER_PASSWORD)" >&2
        exit 2
      fi
      VERBANECSV2_TEST_SERVER_PASSWORD="c$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
      fb_server_set_password "$VERBANECSV2_TEST_SERVER_PASSWORD"
      VERBANECSV2_TEST_SERVER=localhost
      [ "$FB_PORT" = 3050 ] || VERBANECSV2_TEST_SERVER="localhost/$FB_PORT"
      VERBANECSV2_TEST_SERVER_DIR=/tmp/vcs-crash-dbs
      fb_dbdir "$VERBANECSV2_TEST_SERVER_DIR"
      own_server=yes
      fb_server_start >/dev/null
    fi
    unset ISC_USER ISC_PASSWORD
    where=server
    password=$VERBANECSV2_TEST_SERVER_PASSWORD
    create_auth=" user '${VERBANECSV2_TEST_SERVER_USER:-SYSDBA}' password '$password'"
    auth=(-user "${VERBANECSV2_TEST_SERVER_USER:-SYSDBA}" -password "$password")
    server_dbs=$VERBANECSV2_TEST_SERVER_DIR
    db=$VERBANECSV2_TEST_SERVER:$server_dbs/crash-$$-1.fdb
    create_database "$db" "$db"
    files=$(files_state)
    campaign 0
    campaign 1
  fi
}

echo "crash campaign: seed $seed, $kills kills per mode and database"
locations
echo "== summary (seed $seed)"
printf '   %s\n' "${report[@]}"
echo "   findings: $findings"
[ "$findings" = 0 ]
