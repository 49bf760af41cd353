# firebird-server.sh -- run a Firebird SuperServer on loopback from a plain bash script
# (no systemd needed): the server of the client library's series, 3.0 on Debian 12,
# 4.0 on Debian 13. Source it as root:   . scripts/firebird-server.sh
#
#   fb_server_install            apt-get the Debian package (needs 'apt-get update' done)
#   fb_server_set_password PW    set the SYSDBA password (server must be STOPPED)
#   fb_server_start              start the server in the background, as user firebird,
#                                wait until localhost:3050 accepts connections
#   fb_server_wait [SECONDS]     wait for the port (default 30 s)
#   fb_server_stop               SIGTERM by pid, wait for the exit (SIGKILL after FB_STOP_TIMEOUT=3 s)
#   fb_server_kill               SIGKILL by pid (to provoke a lost link); server stays down
#   fb_server_running            exit 0 if our server process is alive
#   fb_dbdir DIR                 make DIR usable by the server (owner firebird, 0770)
#
# After fb_server_start, ISC_USER / ISC_PASSWORD are exported, so isql-fb and any
# fbclient program connect with  isql-fb localhost:/tmp/dir/x.fdb  without -user/-password.
# The server is the bare server binary (no fbguard): a killed server is NOT
# restarted, and its pid ($FB_SERVER_PID, also in $FB_PIDFILE) is exactly the process we own.
# Listening address comes from the package's firebird.conf (Debian: RemoteBindAddress
# = localhost, so 127.0.0.1:3050 only).

FB_PORT=${FB_PORT:-3050}
FB_PIDFILE=${FB_PIDFILE:-/tmp/fbserver.pid}
FB_LOG=${FB_LOG:-/tmp/fbserver.out}
# The series (3.0, 4.0) of the client library installed, or else of the one apt
# would install: the server of the same series goes with it.
_fb_client_series() {
    local v
    v=$(dpkg-query -W -f='${Version}' libfbclient2 2>/dev/null) ||
        v=$(apt-cache policy libfbclient2 2>/dev/null | sed -n 's/^ *Candidate: //p')
    echo "$v" | sed -n 's/^\([0-9]*:\)\{0,1\}\([0-9]*\.[0-9]*\).*/\2/p'
}
FB_SERIES=${FB_SERIES:-$(_fb_client_series)}
# Where the Debian package keeps its files: ask the package's own shell library
# (firebird<series>-common) instead of hard-coding them. From 4.0 on the
# programs live in a folder of their series, reached through wrappers in
# /usr/sbin and /usr/bin that take --fb-ver; 3.0 puts them there itself.
_fb_pkg_paths() {
    FB_VER=$FB_SERIES bash -c '. "/usr/share/firebird${FB_VER}-common/functions.sh" || exit 1
        if [ -x "$FB/bin/firebird" ]; then fbver="--fb-ver $FB_VER"; else fbver=; fi
        echo "FB_SECDB=$VAR/system/security${FB_VER%%.*}.fdb FB_PWFILE=$DBAPasswordFile FB_SERVERLOG=$LOG FB_VER_OPTION=\"$fbver\""'
}
if [ -n "$FB_SERIES" ] && [ -f "/usr/share/firebird${FB_SERIES}-common/functions.sh" ]; then
    # FB_SECDB (security<major>.fdb), FB_PWFILE (SYSDBA.password), FB_SERVERLOG, FB_VER_OPTION
    eval "$(_fb_pkg_paths)"
fi

fb_server_install() {
    # The package's postinst tries invoke-rc.d (denied by policy-rc.d in containers) and
    # leaves the server STOPPED, with a random SYSDBA password written to $FB_PWFILE.
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y \
        --no-install-recommends "firebird${FB_SERIES:?no Firebird client library}-server"
    eval "$(_fb_pkg_paths)"
}

fb_server_running() {
    if [ -z "${FB_SERVER_PID:-}" ]; then
        # pid from an earlier shell: trust it only if that process is really the server
        [ -s "$FB_PIDFILE" ] && [ "$(cat /proc/"$(cat "$FB_PIDFILE")"/comm 2>/dev/null)" = firebird ] || return 1
        FB_SERVER_PID=$(cat "$FB_PIDFILE")
    fi
    # (right after the start, the pid is still setpriv's until it execs the server)
    kill -0 "$FB_SERVER_PID" 2>/dev/null && ! grep -q '^State:.*Z' /proc/"$FB_SERVER_PID"/status 2>/dev/null
}

fb_server_set_password() {
    # Same thing the Debian postinst does: change the user in the security database
    # through the embedded engine (root, no password needed), then keep $FB_PWFILE in sync.
    local pw=${1:?password}
    if fb_server_running; then echo "fb_server_set_password: stop the server first" >&2; return 1; fi
    echo "create or alter user SYSDBA password '${pw//\'/\'\'}';" |
        env -u FIREBIRD_LOCK /usr/bin/isql-fb $FB_VER_OPTION -q -b -user SYSDBA "$FB_SECDB" || return 1
    chown firebird:firebird "$FB_SECDB"
    chown -R firebird:firebird /tmp/firebird 2>/dev/null || true
    # (in a subshell: the caller's umask stays as it was)
    (umask 077; printf 'ISC_USER=sysdba\nISC_PASSWORD="%s"\n' "$pw" > "$FB_PWFILE")
}

fb_dbdir() {
    install -d -o firebird -g firebird -m 0770 "${1:?dir}"
}

fb_server_wait() {
    local deadline=$(( $(date +%s) + ${1:-30} ))
    while ! (exec 3<>"/dev/tcp/127.0.0.1/$FB_PORT") 2>/dev/null; do
        if ! fb_server_running; then echo "fb_server_wait: server exited, see $FB_LOG and $FB_SERVERLOG" >&2; return 1; fi
        [ "$(date +%s)" -ge "$deadline" ] && { echo "fb_server_wait: timeout" >&2; return 1; }
        sleep 0.1
    done
}

fb_server_start() {
    if fb_server_running; then echo "fb_server_start: already running (pid $FB_SERVER_PID)"; return 0; fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$FB_PORT") 2>/dev/null; then
        echo "fb_server_start: port $FB_PORT already taken by another process" >&2; return 1
    fi
    install -d -o firebird -g firebird -m 0770 /tmp/firebird
    # The lock/IPC files of a root-run embedded engine must stay usable by user firebird.
    chown -R firebird:firebird /tmp/firebird 2>/dev/null || true
    # The server keeps its locks in /tmp/firebird, whatever private lock folder
    # the caller's own programs use (FIREBIRD_LOCK).
    setpriv --reuid=firebird --regid=firebird --init-groups \
        env -u FIREBIRD_LOCK /usr/sbin/firebird $FB_VER_OPTION -p "$FB_PORT" > "$FB_LOG" 2>&1 < /dev/null &
    FB_SERVER_PID=$!
    echo "$FB_SERVER_PID" > "$FB_PIDFILE"
    if [ -r "$FB_PWFILE" ]; then
        # shellcheck disable=SC1090
        . "$FB_PWFILE"; export ISC_USER ISC_PASSWORD
    fi
    fb_server_wait 30
}

# From another shell than the one that started the server, wait cannot reap
# it: its port is free only once the process is gone (or a zombie).
_fb_wait_gone() {
    local i
    for i in $(seq 1 100); do
        kill -0 "$FB_SERVER_PID" 2>/dev/null || return 0
        grep -q '^State:.*Z' /proc/"$FB_SERVER_PID"/status 2>/dev/null && return 0
        sleep 0.1
    done
}

fb_server_stop() {
    fb_server_running || { rm -f "$FB_PIDFILE"; unset FB_SERVER_PID; return 0; }
    # SIGTERM = orderly shutdown (the server detaches its clients and logs "Shutting down
    # the server with N active connection(s)"). Seen here: about 1 stop in 5, with or without a
    # client attached, SIGTERM is ignored; fbguard itself kills after 3 s, so we
    # SIGKILL after $FB_STOP_TIMEOUT s (forced writes keep the database consistent).
    kill -TERM "$FB_SERVER_PID"
    local i
    for i in $(seq 1 $(( ${FB_STOP_TIMEOUT:-3} * 10 ))); do kill -0 "$FB_SERVER_PID" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$FB_SERVER_PID" 2>/dev/null; then
        echo "fb_server_stop: no exit ${FB_STOP_TIMEOUT:-3} s after SIGTERM, sending SIGKILL" >&2
        kill -KILL "$FB_SERVER_PID"
    fi
    wait "$FB_SERVER_PID" 2>/dev/null || true   # reaps it when started from this shell
    _fb_wait_gone
    rm -f "$FB_PIDFILE"; unset FB_SERVER_PID
}

fb_server_kill() {
    fb_server_running || return 0
    kill -KILL "$FB_SERVER_PID"
    wait "$FB_SERVER_PID" 2>/dev/null || true
    _fb_wait_gone
    rm -f "$FB_PIDFILE"; unset FB_SERVER_PID
}
