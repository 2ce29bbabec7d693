#!/bin/sh
# Runs the Secret Service key store tests on a private session bus with a fresh GNOME Keyring
# whose files live in a temporary folder, never the user's own keyring.
#   private_keyring.sh TEST_BINARY
set -eu
binary=$1
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: skipped"
    exit 0
  fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR=
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
export KORVANTA_TEST_PRIVATE_KEYRING=1
exec dbus-run-session -- sh -c '
  printf "private-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec "$0" --gtest_filter="SecretServiceKeyStore.*:KeyStoreChoice.*"
' "$binary"
