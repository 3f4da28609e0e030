#!/usr/bin/env bash
# A certificate authority for one test run, trusted as a user trusts one: through the NSS
# database of the test's HOME, which Qt WebEngine and Chromium read. No program is told of it.
#   testca.sh init DIR [HOME]           the authority (DIR/ca.pem, DIR/ca.key), another that
#                                       nobody trusts (DIR/other-ca.*), and HOME's trust in the first
#   testca.sh trust DIR HOME            HOME's trust in DIR's authority
#   testca.sh leaf DIR OUT KIND HOST... a server certificate for the hosts, OUT.pem and OUT.key;
#                                       KIND: good, expired, untrusted (by the other authority),
#                                       self-signed
set -euo pipefail

newkey=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)

authority() { # NAME CN
  openssl req -x509 "${newkey[@]}" -days 3 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$dir/$1.key" -out "$dir/$1.pem" 2>/dev/null
}

case "${1:-}" in
init)
  dir=$2
  mkdir -p "$dir"
  authority ca "Tolvane test authority"
  authority other-ca "Nobody's authority"
  [ -z "${3:-}" ] || exec "$0" trust "$dir" "$3"
  ;;
trust)
  db=$3/.pki/nssdb
  mkdir -p "$db"
  certutil -d "sql:$db" -N --empty-password
  certutil -d "sql:$db" -A -t "C,," -n "Tolvane test authority" -i "$2/ca.pem"
  ;;
leaf)
  dir=$2 out=$3 kind=$4
  shift 4
  san=$(printf 'DNS:%s,' "$@")
  san=${san%,}
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$san" \
    >"$work/ext"
  if [ "$kind" = self-signed ]; then
    openssl req -x509 "${newkey[@]}" -days 2 -subj "/CN=$1" -addext "subjectAltName=$san" \
      -keyout "$out.key" -out "$out.pem" 2>/dev/null
    exit 0
  fi
  ca=ca dates=(-days 2)
  [ "$kind" = untrusted ] && ca=other-ca
  [ "$kind" = expired ] && dates=(-startdate 20250101000000Z -enddate 20250201000000Z)
  openssl req -new "${newkey[@]}" -subj "/CN=$1" -keyout "$out.key" -out "$work/csr" 2>/dev/null
  mkdir "$work/db" && touch "$work/db/index" && openssl rand -hex 8 >"$work/db/serial"
  cat >"$work/ca.cnf" <<EOF
[ca]
default_ca = t
[t]
database = $work/db/index
serial = $work/db/serial
new_certs_dir = $work/db
default_md = sha256
policy = p
unique_subject = no
[p]
commonName = supplied
EOF
  openssl ca -batch -config "$work/ca.cnf" -cert "$dir/$ca.pem" -keyfile "$dir/$ca.key" \
    -in "$work/csr" -out "$out.pem" "${dates[@]}" -extfile "$work/ext" -notext 2>/dev/null
  ;;
*)
  echo "usage: testca.sh init DIR [HOME] | trust DIR HOME | leaf DIR OUT KIND HOST..." >&2
  exit 2
  ;;
esac
