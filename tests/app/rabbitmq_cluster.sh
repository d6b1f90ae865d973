#!/usr/bin/env bash
# A two-node RabbitMQ cluster with its MQTT plugin on 127.0.0.1, for the tests that need a
# broker cluster. Started once per test run (a CTest fixture), stopped at its end.
#
#   rabbitmq_cluster.sh start DIR   starts both nodes in DIR and writes DIR/ports:
#                                   "<mqtt port of node 1> <mqtt port of node 2>", and
#                                   DIR/pids: the Erlang VM of each node
#   rabbitmq_cluster.sh stop DIR    stops what start started (by its process ids)
#
# Everything stays inside DIR: a private epmd on a port of its own, the Erlang cookie in
# DIR (as HOME), each node's database, logs and configuration. The tools are run from
# /usr/lib/rabbitmq/bin, as the /usr/sbin wrappers switch users and drop the environment.
# Without rabbitmq-server installed, start writes no ports file and succeeds: the tests that
# need the cluster then skip.
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?folder}
bin=/usr/lib/rabbitmq/bin

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# The environment both the servers and the command-line tools need.
setup_env() {
  export HOME=$dir
  export ERL_EPMD_ADDRESS=127.0.0.1
  export ERL_EPMD_PORT
  ERL_EPMD_PORT=$(cat "$dir/epmd_port")
  export RABBITMQ_NODE_IP_ADDRESS=127.0.0.1
  export RABBITMQ_CONF_ENV_FILE=$dir/rabbitmq-env.conf
  export RABBITMQ_CTL_ERL_ARGS="-kernel inet_dist_use_interface {127,0,0,1}"
  export RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS="-kernel inet_dist_use_interface {127,0,0,1}"
}

node_env() {
  local n=$1
  export RABBITMQ_NODENAME=telorin$n@localhost
  export RABBITMQ_NODE_PORT
  RABBITMQ_NODE_PORT=$(cat "$dir/n$n/amqp_port")
  export RABBITMQ_DIST_PORT
  RABBITMQ_DIST_PORT=$(cat "$dir/n$n/dist_port")
  export RABBITMQ_MNESIA_BASE=$dir/n$n/mnesia
  export RABBITMQ_LOG_BASE=$dir/n$n/log
  export RABBITMQ_CONFIG_FILE=$dir/n$n/rabbitmq.conf
  export RABBITMQ_ENABLED_PLUGINS_FILE=$dir/n$n/enabled_plugins
  export RABBITMQ_PID_FILE=$dir/n$n/pid
}

ctl() {
  local n=$1
  shift
  "$bin/rabbitmqctl" -n "telorin$n@localhost" "$@"
}

mqtt_up() {
  python3 -c "import socket,sys; s=socket.socket(); s.settimeout(1); sys.exit(s.connect_ex(('127.0.0.1',$1)))"
}

start() {
  # A node that finds an earlier cluster in its database waits for its old peers: start anew.
  rm -rf "$dir/n1" "$dir/n2" "$dir/ports" "$dir/pids" "$dir/.erlang.cookie"
  mkdir -p "$dir"
  if [ ! -x "$bin/rabbitmq-server" ]; then
    echo "rabbitmq-server is not installed: the cluster tests skip" >&2
    exit 0
  fi
  free_port >"$dir/epmd_port"
  : >"$dir/rabbitmq-env.conf"
  # One cookie for both nodes and the tools; Erlang wants it private.
  head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$dir/.erlang.cookie"
  chmod 400 "$dir/.erlang.cookie"
  setup_env
  epmd -daemon -address 127.0.0.1 -port "$ERL_EPMD_PORT"
  pgrep -f "epmd -daemon -address 127.0.0.1 -port $ERL_EPMD_PORT" >"$dir/epmd_pid" || true
  for n in 1 2; do
    mkdir -p "$dir/n$n/mnesia" "$dir/n$n/log"
    free_port >"$dir/n$n/amqp_port"
    free_port >"$dir/n$n/dist_port"
    free_port >"$dir/n$n/mqtt_port"
    echo "[rabbitmq_mqtt]." >"$dir/n$n/enabled_plugins"
    cat >"$dir/n$n/rabbitmq.conf" <<EOF
listeners.tcp.default = 127.0.0.1:$(cat "$dir/n$n/amqp_port")
mqtt.listeners.tcp.default = 127.0.0.1:$(cat "$dir/n$n/mqtt_port")
mqtt.allow_anonymous = true
loopback_users = none
log.file.level = warning
log.console = false
EOF
    (
      node_env $n
      setsid "$bin/rabbitmq-server" >"$dir/n$n/log/server.out" 2>&1 </dev/null &
      echo $! >"$dir/n$n/script_pid"
    )
  done
  for n in 1 2; do
    (node_env $n; ctl $n wait "$dir/n$n/pid" --timeout 120 >/dev/null)
  done
  (node_env 2; ctl 2 stop_app >/dev/null; ctl 2 join_cluster telorin1@localhost >/dev/null;
   ctl 2 start_app >/dev/null; ctl 2 --timeout 120 await_startup >/dev/null)
  for n in 1 2; do
    local port
    port=$(cat "$dir/n$n/mqtt_port")
    for _ in $(seq 1 300); do
      mqtt_up "$port" && break
      sleep 0.1
    done
    mqtt_up "$port"
  done
  : >"$dir/pids"
  for n in 1 2; do
    cat "$dir/n$n/pid" >>"$dir/pids"
    echo >>"$dir/pids"
  done
  echo "$(cat "$dir/n1/mqtt_port") $(cat "$dir/n2/mqtt_port")" >"$dir/ports"
}

stop() {
  [ -f "$dir/epmd_port" ] || exit 0
  setup_env
  for n in 1 2; do
    [ -f "$dir/n$n/pid" ] || continue
    pid=$(cat "$dir/n$n/pid")
    kill -0 "$pid" 2>/dev/null || continue
    (node_env $n; ctl $n --timeout 30 stop >/dev/null 2>&1) || true
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ -s "$dir/epmd_pid" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$dir/epmd_pid"
  fi
  rm -f "$dir/ports"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) echo "start or stop" >&2; exit 2 ;;
esac
