#!/usr/bin/env bash
# Rebuilds the bundled card profiles from templates/ with cardissuer: every run issues new issuer
# and ICC keys and certificates under the test authorities in keys/ (made on the first run, or
# again with --new-authorities). The results are committed; the build never runs this.
# Usage: platform/card/profiles/regenerate.sh path/to/cardissuer [--new-authorities]
set -euo pipefail

tool=${1:?usage: regenerate.sh path/to/cardissuer [--new-authorities]}
here=$(cd "$(dirname "$0")" && pwd)
keys=$here/keys
templates=$here/templates
fresh=${2:-}

authority() {  # file, then cardissuer ca options
  local file=$keys/$1
  shift
  if [ "$fresh" = --new-authorities ] || [ ! -f "$file" ]; then
    "$tool" ca "$@" --out "$file"
  fi
  "$tool" capk --ca "$file" --out "${file%.json}.capk.json"
}

authority ca-rsa-A000000003-92.json --rid A000000003 --index 92 --bits 1408 --exponent 3
authority ca-rsa-A000000004-F1.json --rid A000000004 --index F1 --bits 1408 --exponent 3
authority ca-sm2-A000000333-01.json --rid A000000333 --index 01 --algorithm SM2
authority ca-rsa-A000000333-08.json --rid A000000333 --index 08 --bits 1152 --exponent 3
authority ca-rsa-A000000152-5A.json --rid A000000152 --index 5A --bits 1152 --exponent 3
authority ca-rsa-A000000025-C8.json --rid A000000025 --index C8 --bits 1408 --exponent 3
authority ca-rsa-A000000065-11.json --rid A000000065 --index 11 --bits 1408 --exponent 3

issue() {  # profile, then cardissuer issue options
  local name=$1
  shift
  cp "$templates/$name" "$here/$name"
  "$tool" issue --profile "$here/$name" "$@"
}

rm -f "$keys"/issuer-*.json
issue contact-t1-pse-sda.json --ca "$keys/ca-rsa-A000000003-92.json"
issue contact-t0-aidlist-dda.json --ca "$keys/ca-rsa-A000000003-92.json" \
  --issuer-key "$keys/issuer-rsa-A000000003.json" --issuer-bits 1152 --aid A0000000031010
"$tool" issue --profile "$here/contact-t0-aidlist-dda.json" --ca "$keys/ca-rsa-A000000003-92.json" \
  --issuer-key "$keys/issuer-rsa-A000000003.json" --aid A0000000032010 --icc-serial 000003
issue contact-cda.json --ca "$keys/ca-rsa-A000000004-F1.json" --issuer-bits 1152 --icc-bits 1024
issue contact-offline-pin.json --ca "$keys/ca-rsa-A000000003-92.json" --pin-key --pin-bits 768
issue contactless-ppse-fdda.json --ca "$keys/ca-rsa-A000000003-92.json" --issuer-bits 1152 --icc-bits 768
issue contact-sm2-cda.json --ca "$keys/ca-sm2-A000000333-01.json"
issue paypass-ids.json --ca "$keys/ca-rsa-A000000004-F1.json" --issuer-bits 1152 --icc-bits 1024
issue paypass-ids-aes.json --ca "$keys/ca-rsa-A000000004-F1.json" --issuer-bits 1152 --icc-bits 1024
issue qpboc-fdda-rsa.json --ca "$keys/ca-rsa-A000000333-08.json" --issuer-bits 1024 --icc-bits 768
issue qpboc-fdda-sm.json --ca "$keys/ca-sm2-A000000333-01.json"
issue dpas-emv-cda.json --ca "$keys/ca-rsa-A000000152-5A.json" --issuer-bits 1024 --icc-bits 768
cp "$templates/zip-magstripe.json" "$templates/paywave-msd.json" "$here/"
issue expresspay-emv-cda.json --ca "$keys/ca-rsa-A000000025-C8.json" --issuer-bits 1152 --icc-bits 1024
issue expresspay-mobile.json --ca "$keys/ca-rsa-A000000025-C8.json" --issuer-bits 1152 --icc-bits 1024
issue expresspay-magstripe.json --ca "$keys/ca-rsa-A000000025-C8.json" --icc --issuer-bits 1152 --icc-bits 1024
issue jcb-emv-cda.json --ca "$keys/ca-rsa-A000000065-11.json" --issuer-bits 1152 --icc-bits 1024
issue jcb-magstripe.json --ca "$keys/ca-rsa-A000000065-11.json" --icc --issuer-bits 1152 --icc-bits 1024
