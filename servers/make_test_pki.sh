#!/usr/bin/env bash
# Makes a test PKI in DIR for the loopback stand-in servers: a root CA (ca.pem, ca.key) and a
# server certificate it signed (server.pem, server.key) for 127.0.0.1, localhost and
# server.test.example; EC P-256 keys of mode 0600, a few days valid.
#
# Usage: make_test_pki.sh DIR
#
# Files that exist are kept while they still serve: a CA valid for another hour, and a server
# certificate that verifies against it for another hour. Otherwise what is stale is made anew (a
# new CA makes a new server certificate too).
set -euo pipefail

if [[ $# -ne 1 || -z "$1" ]]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
days=5
# Kept when valid for at least this many more seconds.
margin=3600

mkdir -p "$dir"
cd "$dir"
umask 077

still_valid() {  # certificate
  [[ -s $1 ]] && openssl x509 -in "$1" -noout -checkend "$margin" >/dev/null 2>&1
}

new_key() {  # file
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.tmp"
  chmod 600 "$1.tmp"
  mv -f "$1.tmp" "$1"
}

make_ca() {
  new_key ca.key
  openssl req -x509 -new -key ca.key -sha256 -days "$days" -subj "/CN=Tessaly Test Root CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash" -out ca.pem.tmp
  chmod 644 ca.pem.tmp
  mv -f ca.pem.tmp ca.pem
}

make_server() {
  new_key server.key
  openssl req -new -x509 -key server.key -sha256 -days "$days" -subj "/CN=server.test.example" \
    -CA ca.pem -CAkey ca.key \
    -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
    -addext "extendedKeyUsage=serverAuth" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:server.test.example" -out server.pem.tmp
  chmod 644 server.pem.tmp
  mv -f server.pem.tmp server.pem
}

made_ca=no
if ! still_valid ca.pem || [[ ! -s ca.key ]]; then
  make_ca
  made_ca=yes
fi
if [[ $made_ca == yes || ! -s server.key ]] || ! still_valid server.pem ||
   ! openssl verify -CAfile ca.pem server.pem >/dev/null 2>&1; then
  make_server
fi
chmod 600 ca.key server.key
