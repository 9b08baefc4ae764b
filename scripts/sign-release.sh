#!/usr/bin/env bash
# Publishes one release file of Zuno收音机 for the online updater.
#
#   scripts/sign-release.sh KEY.pem FILE VERSION OUT
#       copies FILE (zunoradio or radio.mdb) to OUT/radio/<name>, signs it with the Ed25519
#       private key KEY.pem into OUT/radio/<name>.sig (base64 of the 64 signature bytes) and
#       writes OUT/radio/<name>.ini, whose whole content is VERSION (no line end: the updater
#       compares the file's text as it is). Upload OUT/radio/ to the vendor server as /radio/.
#   scripts/sign-release.sh --public-key KEY.pem
#       prints the base64 raw public key to build with (-DZUNO_UPDATE_KEY=...) or to set as
#       ZUNORADIO_UPDATE_KEY.
#   scripts/sign-release.sh --new-key KEY.pem
#       makes a new Ed25519 private key (keep it off the build machines).
set -euo pipefail

usage() {
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

public_key() {
    # The DER form of an Ed25519 public key ends with the 32 raw key bytes.
    openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | base64 -w0
    echo
}

case "${1:-}" in
    --public-key)
        [ $# -eq 2 ] || usage
        public_key "$2"
        exit 0
        ;;
    --new-key)
        [ $# -eq 2 ] || usage
        [ ! -e "$2" ] || { echo "$2 exists already" >&2; exit 1; }
        (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
        exit 0
        ;;
esac
[ $# -eq 4 ] || usage
key=$1 file=$2 version=$3 out=$4
name=$(basename "$file")
case "$name" in
    zunoradio | radio.mdb) ;;
    *) echo "only zunoradio and radio.mdb are published, not $name" >&2; exit 1 ;;
esac
[ -f "$file" ] || { echo "no file $file" >&2; exit 1; }
[ -n "$version" ] || { echo "the version is empty" >&2; exit 1; }

mkdir -p "$out/radio"
dest="$out/radio/$name"
# Everything is written under temporary names first, so a failed run publishes nothing half-done.
cp -- "$file" "$dest.new"
openssl pkeyutl -sign -inkey "$key" -rawin -in "$dest.new" | base64 -w0 > "$dest.sig.new"
printf '%s' "$version" > "$dest.ini.new"
mv -f -- "$dest.new" "$dest"
mv -f -- "$dest.sig.new" "$dest.sig"
mv -f -- "$dest.ini.new" "$dest.ini"
echo "published $name $version in $out/radio (key $(public_key "$key"))"
