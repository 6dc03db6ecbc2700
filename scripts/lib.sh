# Shell helpers shared by scripts/ and bench/: sourced, never run.
#
#   kvs_port_taken PORT [listen]   is PORT in use (in any state, or listening)?
#   kvs_free_port                  a free port below the kernel's ephemeral range
#   kvs_layout BASE                the installation layout below BASE
#   kvs_add_tenant DB BASE SCHEMA PERSONS LIZ NUM [KON [NAME]]
#                                  a tenant schema with PERSONS persons and its
#                                  Kvs112Mnd row, in the private database DB
#   kvs_wait_listening OUT PID [SECONDS]
#                                  waits until the service writing OUT says
#                                  "Server listening"; 1 when PID ended first
#                                  or the time ran out
#   kvs_workers_in DIR             pids of the substitute workers whose working
#                                  directory is DIR
#
# The caller sets kvs_root to the source tree.

# A TCP port is taken when /proc lists it in any state; with "listen" only
# when something listens on it (a server's old connections linger in
# TIME_WAIT after a stop, and it binds over them).
kvs_port_taken() {
    local hex
    hex=$(printf '%04X' "$1")
    if [ "${2:-}" = listen ]; then
        cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk '$4 == "0A" {print $2}' | grep -qi ":$hex\$"
    else
        cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk '{print $2}' | grep -qi ":$hex\$"
    fi
}

# Below 32768, so no outgoing connection of the machine takes it meanwhile.
kvs_free_port() {
    local port
    for _ in $(seq 1 200); do
        port=$((20000 + RANDOM % 12000))
        kvs_port_taken "$port" || { echo "$port"; return 0; }
    done
    return 1
}

# The service runs in <base>/install/kvstgbstr and finds ../files and
# ../korvantis_php/log from there. Sets inst, work and log.
kvs_layout() {
    inst=$1/install
    work=$inst/kvstgbstr
    log=$inst/korvantis_php/log/kvstgbstr.log
    mkdir -p "$work" "$inst/files" "$inst/korvantis_php/log"
}

kvs_add_tenant() {
    local db=$1 base=$2 schema=$3 persons=$4 liz=$5 num=$6 kon=${7:-0} name=${8:-Mandant $3}
    local sql="$kvs_root/scripts/mariadb-private sql $db"
    sed "s/@SCHEMA@/$schema/g" "$kvs_root/sql/mysql/tenant.sql" >"$base/tenant-$schema.sql"
    "$kvs_root/scripts/mariadb-private" load "$db" "$base/tenant-$schema.sql" >/dev/null &&
    $sql "DELETE FROM $schema.PERSONALSTAMM" >/dev/null &&
    $sql "SET SESSION max_recursive_iterations = 100000;
          INSERT INTO $schema.PERSONALSTAMM (PSTNAM, PSTBSVPZM)
          WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $persons)
          SELECT CONCAT('Person ', i), 1 FROM n" >/dev/null &&
    $sql "DELETE FROM KvSystem.Kvs112Mnd WHERE MndSch = '$schema'" >/dev/null &&
    $sql "INSERT INTO KvSystem.Kvs112Mnd (MndSch, MndLiz, MndNum, MndKon, MndNa1)
          VALUES ('$schema', '$liz', '$num', $kon, '$name')" >/dev/null
}

# Polls every 10 ms: the benchmark takes the start-up's time from it.
kvs_wait_listening() {
    local out=$1 pid=$2 deadline=$((SECONDS + ${3:-30}))
    while [ "$SECONDS" -lt "$deadline" ]; do
        grep -qs "Server listening" "$out" && return 0   # the file may not be there yet
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.01
    done
    grep -qs "Server listening" "$out"
}

kvs_workers_in() {
    local pid
    for pid in $(pgrep -f "^DEV_(ORACLE|SQLSERVER|MYSQL)\.EXE " -u "$(id -u)"); do
        [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$1" ] && echo "$pid"
    done
}
