#!/usr/bin/env bash
# Publishes one release file of Zuno收音机 for the online updater.
#
#   scripts/sign-release.sh KEY.pem FILE VERSION OUT
#       copies FILE (zunoradio or radio.mdb) to OUT/radio/<name>, writes OUT/radio/<name>.ini,
#       whose whole content is VERSION (no line end: the updater compares the file's text as it
#       is), and OUT/radio/<name>.sig: a statement of the file's name, version, size and SHA-256,
#       then "signature=" and the base64 Ed25519 signature of the statement by KEY.pem.
#       Upload OUT/radio/ to the vendor server as /radio/.
#   scripts/sign-release.sh --public-key KEY.pem
#       prints the base64 raw public key to build with (-DZUNO_UPDATE_KEY=...) or to set as
#       ZUNORADIO_UPDATE_KEY.
#   scripts/sign-release.sh --new-key KEY.pem
#       makes a new Ed25519 private key (keep it off the build machines).
set -euo pipefail

usage() {
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2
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
size=$(stat -c %s -- "$dest.new")
sha256=$(sha256sum -- "$dest.new" | cut -d' ' -f1)
# The version goes on one line as the updater reads it: "%" and control characters as "%XX".
escaped=$(printf '%s' "$version" | perl -0777 -pe 's/([\x00-\x1f\x7f%])/sprintf("%%%02X", ord($1))/ge')
printf 'zunoradio-release 1\nname=%s\nversion=%s\nsize=%s\nsha256=%s\n' \
    "$name" "$escaped" "$size" "$sha256" > "$dest.statement.new"
signature=$(openssl pkeyutl -sign -inkey "$key" -rawin -in "$dest.statement.new" | base64 -w0)
[ -n "$signature" ] || { echo "signing failed" >&2; rm -f -- "$dest.new" "$dest.statement.new"; exit 1; }
{ cat -- "$dest.statement.new"; printf 'signature=%s\n' "$signature"; } > "$dest.sig.new"
rm -f -- "$dest.statement.new"
printf '%s' "$version" > "$dest.ini.new"
mv -f -- "$dest.new" "$dest"
mv -f -- "$dest.sig.new" "$dest.sig"
mv -f -- "$dest.ini.new" "$dest.ini"
echo "published $name $version in $out/radio (key $(public_key "$key"))"
