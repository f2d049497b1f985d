# Sourced by the benchmarks: a throw-away nginx on a free loopback port.
# bench_nginx_start [extra http-level directives] sets $work (a temporary
# folder, removed on exit, with www/ as the document root), $bench_url and
# $bench_log (the access log: connection, request bytes, bytes sent, status,
# method, URI).
bench_nginx_start() {
  work="$(mktemp -d /tmp/kivora-bench-XXXXXX)"
  mkdir -p "$work/www" "$work/tmp"
  local port
  port="$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  bench_url="http://127.0.0.1:$port"
  bench_log="$work/access.log"
  cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $work/error.log warn;
pid $work/nginx.pid;
events { worker_connections 1024; }
http {
  log_format wire '\$connection \$request_length \$bytes_sent \$status \$request_method \$request_uri';
  access_log $bench_log wire;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  keepalive_timeout 30;
  ${1:-}
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
  /usr/sbin/nginx -p "$work/" -c "$work/nginx.conf" -e "$work/error.log" &
  bench_nginx_pid=$!
  trap 'kill $bench_nginx_pid 2>/dev/null; wait $bench_nginx_pid 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    kill -0 "$bench_nginx_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "nginx did not start" >&2
  return 1
}
