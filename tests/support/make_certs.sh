#!/bin/sh
# Certificates for the HTTPS tests in folder $1: a test authority (ca.pem)
# and, as NAME.pem with NAME.key, "good" (127.0.0.1, signed by it),
# "expired" (signed by it, out of date), "wronghost" (signed by it, for
# another name) and "self" (127.0.0.1, signed by itself).
set -e
cd "$1"
quiet() { "$@" >/dev/null 2>&1; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Ravlin Test CA"
signed() {
  quiet openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2"
  printf "subjectAltName=%s\n" "$3" > "$1.ext"
  quiet openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$1.pem" -days "$4" -extfile "$1.ext"
}
signed good 127.0.0.1 IP:127.0.0.1 30
signed expired 127.0.0.1 IP:127.0.0.1 -1
signed wronghost example.invalid DNS:example.invalid 30
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 30 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1"
echo made
