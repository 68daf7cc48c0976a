#!/usr/bin/env bash
# Makes a signed distribution of the product from a build folder: the programs, the library and
# the resource library side by side, each with its "<file>.sig" (the signer and version header,
# then an RSA SHA-1 signature over the file and the header), and "tvq_filetrust.keys" with the
# signing key's public half, from which the installer sets up the file trust of a machine that
# trusts no key of the product yet.
#   make_dist.sh <build folder> <output folder> [<private key.pem>] [<version>]
# Without a key a new one is made as <output folder>.key.pem (kept outside the distribution).
set -euo pipefail
build="$1"
out="$2"
key="${3:-$out.key.pem}"
version="${4:-1.6.0.309}"
signer="Orvane Release Signing"

[ -f "$key" ] || openssl genrsa -out "$key" 2048 2> /dev/null
mkdir -p "$out"
apps="$build/apps"
for program in tvq_installer_customer tvq_installer_customer_admin tvq_service tvq_comm_customer \
               tvq_system_customer tvq_user_customer tvq_user_medium_customer tvq_user_high_customer tvq_host; do
  cp "$apps/$program" "$out/"
done
cp "$apps/libtvq_combined_customer.so" "$out/" 2> /dev/null ||
  cp "$(find "$build" -name libtvq_combined_customer.so -print -quit)" "$out/"
cp "$apps/res.strings" "$out/"
if [ -d "$apps/res.dialogs" ]; then rm -rf "$out/res.dialogs"; cp -r "$apps/res.dialogs" "$out/"; fi
if [ -d "$apps/res.menus" ]; then rm -rf "$out/res.menus"; cp -r "$apps/res.menus" "$out/"; fi
if [ -d "$apps/res.bitmaps" ]; then rm -rf "$out/res.bitmaps"; cp -r "$apps/res.bitmaps" "$out/"; fi

header="$(mktemp)"
raw="$(mktemp)"
trap 'rm -f "$header" "$raw"' EXIT
printf 'signer: %s\nversion: %s\n' "$signer" "$version" > "$header"
for file in "$out"/*; do
  [ -f "$file" ] || continue
  case "$file" in *.sig|*.keys) continue ;; esac
  cat "$file" "$header" | openssl dgst -sha1 -sign "$key" -out "$raw"
  { cat "$header"; printf '\n'; cat "$raw"; } > "$file.sig"
done

modulus="$(openssl rsa -in "$key" -noout -modulus 2> /dev/null)"
printf 'signer: %s\nmodulus: %s\nexponent: 65537\n' "$signer" "${modulus#Modulus=}" > "$out/tvq_filetrust.keys"
echo "$out: signed by \"$signer\" at version $version"
