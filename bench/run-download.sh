#!/usr/bin/env bash
# Download benchmark: a 1 GiB file from a local nginx, fetched by the updater's
# transfer layer and by the curl command line in one run.
# Usage: bench/run-download.sh [size-in-MiB] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib="${1:-1024}"
rounds="${2:-2}"
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVORA_BUILD_TESTS=OFF \
  -DKIVORA_BUILD_UI=OFF -DKIVORA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${KIVORA_JOBS:-2}" --target bench_download >/dev/null

work="$(mktemp -d)"
nginx_pid=""
cleanup() {
  if [[ -n "$nginx_pid" ]]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/tmp" "$work/out"
# Random content (not a sparse file), so nothing is faster than a real file.
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/www/big.bin"
port="$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
error_log $work/error.log warn;
pid $work/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
/usr/sbin/nginx -p "$work/" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.05
done
"$build/bench/bench_download" "http://127.0.0.1:$port/big.bin" "$work/out" "$rounds"
