#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Writes the fuzz targets' seed corpus under fuzz/corpus/ (committed; run again only to
# replace it): certificates and PKCS#12 files made with OpenSSL (password "fuzz"), a
# certificate carrying ICP-Brasil otherName entries, profiles and file-list texts.
set -euo pipefail
cd "$(dirname "$0")"
CORPUS=$PWD/corpus
KEYS=$(mktemp -d)
trap 'rm -rf "$KEYS"' EXIT
cd "$KEYS"

mkdir -p "$CORPUS"/{fuzz_file_list,fuzz_profile,fuzz_certificate,fuzz_pkcs12,fuzz_certificate_details}
quiet() { "$@" >/dev/null 2>&1; }

# ---- keys and certificates --------------------------------------------------------------
# RSA 2048, expires the next day; EC P-256 for ten years, with the ICP-Brasil fields
# (titular: birth date, CPF, NIS, RG, issuer; CNPJ; responsible's name; voter's card);
# EC P-384 with a CA of its own; a version 1 certificate without extensions.
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.pem -days 1 \
  -subj "/C=BR/O=Keldar Teste/CN=Fulano RSA" \
  -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature,keyEncipherment"
quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout icp.key -out icp.pem -days 3650 \
  -subj "/C=BR/O=ICP-Brasil/OU=Secretaria da Receita Federal do Brasil - RFB/CN=FULANO DE TAL:12345678909" \
  -addext "subjectAltName=otherName:2.16.76.1.3.1;UTF8:150719801234567890912345678901000000001234567SSPSP,otherName:2.16.76.1.3.3;PRINTABLESTRING:12345678000195,otherName:2.16.76.1.3.2;UTF8:FULANO DE TAL,otherName:2.16.76.1.3.5;OCTETSTRING:1234567890121234567SAO PAULO SP,email:fulano@example.com.br,DNS:example.com.br,IP:192.0.2.7" \
  -addext "keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment" \
  -addext "extendedKeyUsage=clientAuth,emailProtection,1.3.6.1.4.1.311.20.2.2" \
  -addext "basicConstraints=critical,CA:FALSE"
quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-384 -nodes -keyout ca.key -out ca.pem -days 3650 \
  -subj "/C=BR/O=Keldar Teste/CN=AC Teste" -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
quiet openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-384 -nodes -keyout leaf.key -out leaf.csr \
  -subj "/C=BR/O=Keldar Teste/OU=Pessoa+CN=Beltrana/emailAddress=beltrana@example.com.br"
printf 'subjectAltName=email:beltrana@example.com.br,URI:https://example.com.br/b,RID:1.2.3.4\nextendedKeyUsage=clientAuth\n' >leaf.ext
quiet openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 365 -extfile leaf.ext -out leaf.pem
quiet openssl req -new -newkey rsa:1024 -nodes -keyout v1.key -out v1.csr -subj "/CN=Versao 1"
quiet openssl x509 -req -in v1.csr -signkey v1.key -days 30 -out v1.pem

der() { openssl x509 -in "$1" -outform DER -out "$2"; }

# ---- fuzz_certificate: DER, PEM, PEM among other blocks, two certificates ------------------
C=$CORPUS/fuzz_certificate
der rsa.pem "$C/rsa.der"
der icp.pem "$C/icp-ec.der"
cp rsa.pem "$C/rsa.pem"
{ echo "Certificado de teste"; cat leaf.key leaf.pem; echo "fim"; } >"$C/key-and-certificate.pem"
cat leaf.pem ca.pem >"$C/two-certificates.pem"
sed 's/ CERTIFICATE-----/ X509 CERTIFICATE-----/' v1.pem >"$C/x509-header.pem"

# ---- fuzz_certificate_details: DER only ----------------------------------------------
D=$CORPUS/fuzz_certificate_details
der icp.pem "$D/icp-brasil.der"
der rsa.pem "$D/rsa.der"
der leaf.pem "$D/ec-p384-leaf.der"
der ca.pem "$D/ca.der"
der v1.pem "$D/version1.der"

# ---- fuzz_pkcs12: password "fuzz" -----------------------------------------------------------
P=$CORPUS/fuzz_pkcs12
p12() { openssl pkcs12 -export -passout pass:fuzz "$@"; }
p12 -inkey v1.key -in v1.pem -out "$P/modern-rsa.p12"                             # AES-256, PBKDF2, SHA-256 MAC
p12 -legacy -inkey v1.key -in v1.pem -out "$P/legacy-rsa.p12"                     # RC2-40, 3DES, SHA-1 MAC
p12 -inkey leaf.key -in leaf.pem -certfile ca.pem -out "$P/ec-with-ca.p12"
p12 -nomac -inkey icp.key -in icp.pem -out "$P/no-mac-ec.p12"
p12 -noiter -nomaciter -inkey v1.key -in v1.pem -out "$P/one-iteration-rsa.p12"  # fast to open

# ---- fuzz_profile ----------------------------------------------------------------------
I=$CORPUS/fuzz_profile
printf '[Cert]\nPath=/home/fulano/certificados\nFiles=a.cer b.cer\n' >"$I/batch.ini"
printf '\357\273\277; gerado a mao\r\n[cert]\r\nPATH = /mnt/token certs \r\nfiles=x.cer\r\n' >"$I/bom-crlf.ini"
printf 'Path=/global\n[Cert]\nPath=/first\nPath=/second\n[Other]\nFiles=no\n[Cert]\nFiles=c.cer\n' >"$I/repeated.ini"
{ printf '[Cert]\nPath='; head -c 1000 /dev/zero | tr '\0' 'p'; printf '\nFiles=long.cer\n'; } >"$I/long-value.ini"
printf '[Cert\nPath\n=novalue\nFiles: colon.cer\n  [Cert]  \n  Path = indented ; not a comment\n' >"$I/malformed.ini"
printf '[Keldar]\nModule=/usr/lib/softhsm/libsofthsm2.so\n#Path=commented\n' >"$I/settings.ini"

# ---- fuzz_file_list: byte 0 bit 0 batch shape, byte 1 failure pattern, then the text -----
L=$CORPUS/fuzz_file_list
printf '\000\000/home/fulano/cert.cer' >"$L/single.bin"
printf '\000\005/home/fulano a.cer b.cer c.der' >"$L/several.bin"
printf '\001\000/home/fulano/certs\na.cer b.cer' >"$L/batch.bin"
printf '\001\377/certs/\nx.cerY.cer z.c' >"$L/batch-slash-glued.bin"
printf '\000\000 a.cer' >"$L/no-directory.bin"
printf '\000\252/dir name.with.dots a.b.c.cer d.cerx e' >"$L/dots.bin"
{ printf '\001\001'; head -c 200 /dev/zero | tr '\0' 'd'; printf '\n'; for i in $(seq 1 20); do printf 'certificado%02d.cer ' "$i"; done; } >"$L/long.bin"

echo "fuzz corpus: $(find "$CORPUS" -type f | wc -l) files"
