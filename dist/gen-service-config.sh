#!/bin/sh
# Writes the service's token configuration with a fresh random signing key
# and one client identifier and secret, and the client's matching pair.
#   gen-service-config.sh [SERVICE_CONF [CLIENT_CONF]]
# SERVICE_CONF defaults to /etc/zuzuzozo/service.conf (mode 0600); CLIENT_CONF,
# when given, receives the client's keys appId and appSecret (mode 0644).
# An existing service configuration is kept unless FORCE=1.
set -eu

service_conf=${1:-/etc/zuzuzozo/service.conf}
client_conf=${2:-}

if [ -e "$service_conf" ] && [ "${FORCE:-0}" != 1 ]; then
    echo "gen-service-config: $service_conf exists, kept" >&2
    exit 0
fi

# $1 characters of the class $2 from the kernel's random source.
random_chars() {
    LC_ALL=C tr -dc "$2" </dev/urandom | head -c "$1"
}

signing_key=$(random_chars 21 'A-Za-z0-9')
app_id=$(random_chars 24 '0-9a-f')
app_secret="$(random_chars 8 '0-9A-F').$(random_chars 32 '0-9a-f')"

umask 077
mkdir -p "$(dirname "$service_conf")"
tmp="$service_conf.tmp.$$"
{
    echo "; zuzuzozo-service token configuration, generated $(date -u +%Y-%m-%dT%H:%M:%SZ)"
    echo "signingKey=$signing_key"
    echo "appIdList=$app_id"
    echo "appSecretList=$app_secret"
} >"$tmp"
chmod 0600 "$tmp"
mv -f "$tmp" "$service_conf"

if [ -n "$client_conf" ]; then
    umask 022
    mkdir -p "$(dirname "$client_conf")"
    tmp="$client_conf.tmp.$$"
    {
        echo "[service]"
        echo "appId=$app_id"
        echo "appSecret=$app_secret"
    } >"$tmp"
    chmod 0644 "$tmp"
    mv -f "$tmp" "$client_conf"
fi
