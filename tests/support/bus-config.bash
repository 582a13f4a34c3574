# Sourced by the scripts that start a private D-Bus bus for a test world (scripts/with-test-session,
# tests/runtime/with-private-system-bus).
#
#   write_bus_config CONFIG SERVICE_DIR [BUS_NAME…]
# Writes the configuration of a bus that starts only the services its world provides: SERVICE_DIR is its
# one service directory, and gets links to the machine's activation files of the bus names given. Nothing
# else the machine has installed (a desktop's portal, its notification server, …) is started on it.
# Policy and limits as the machine's session bus.
write_bus_config() {
  local config="$1" services="$2" data_dir line name data_dirs
  shift 2
  local -A wanted=()
  local files=()
  for name in "$@"; do wanted[$name]=1; done
  mkdir -p "$services"
  # The first file naming each wanted bus, in the order of the data directories.
  if [ ${#wanted[@]} -gt 0 ]; then
    IFS=: read -r -a data_dirs <<<"${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
    for data_dir in "${data_dirs[@]}"; do
      [ -d "$data_dir/dbus-1/services" ] || continue
      while IFS= read -r line; do
        name="${line#*:Name=}"
        if [ -n "${wanted[$name]:-}" ]; then
          files+=("${line%%:Name=*}")
          unset "wanted[$name]"
        fi
      done < <(grep -H '^Name=' "$data_dir"/dbus-1/services/*.service 2>/dev/null || true)
    done
  fi
  if [ ${#files[@]} -gt 0 ]; then
    ln -s "${files[@]}" "$services/"
  fi
  cat >"$config" <<CONFIG
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=${TMPDIR:-/tmp}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_incoming_unix_fds">250000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_outgoing_unix_fds">250000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="service_start_timeout">120000</limit>
  <limit name="auth_timeout">240000</limit>
  <limit name="pending_fd_timeout">150000</limit>
  <limit name="max_completed_connections">100000</limit>
  <limit name="max_incomplete_connections">10000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_pending_service_starts">10000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
CONFIG
}
