#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fetches the Debian source packages the Windows build needs (OpenSSL, SoftHSM2, inih)
# into DIR with a private deb-src list, so the system's own apt configuration is never
# changed. The archive is the one this machine's apt already uses for its release.
#   fetch-sources.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir/lists/partial"
cd "$dir"

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
# This release's inih source is gone from the archive; the next release's carries the
# same Debian patch of runtime options that the Linux build's header declares.
inih_suite=trixie

# The mirror of the release's main suite: from deb822 .sources stanzas or one-line lists.
archive_uri() {
  local uri
  uri=$(awk -v suite="$codename" '
    /^URIs:/ { uris = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) { print uris; exit } }
  ' /etc/apt/sources.list.d/*.sources 2>/dev/null)
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk -v suite="$codename" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i == suite) { print $(i - 1); exit } }' \
      /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "fetch-sources: no Debian archive for $codename in the apt configuration" >&2; exit 1; }
  echo "$uri"
}

uri=$(archive_uri)
printf 'deb-src [signed-by=%s] %s %s main\n' "$keyring" "$uri" "$codename" "$keyring" "$uri" "$inih_suite" \
  >sources.list
apt_private=(-o Dir::Etc::sourcelist="$dir/sources.list" -o Dir::Etc::sourceparts=- -o Dir::State::Lists="$dir/lists"
             -o APT::Sandbox::User=root)
apt-get "${apt_private[@]}" update -qq
download() {  # package [suite]
  local wanted=$1${2:+/$2}
  # A part missing from the archive is reported but not fatal: the orig tarball, which
  # apt checks against the signed index, is what the build uses.
  apt-get "${apt_private[@]}" source --download-only -qq "$wanted" || true
  ls ./"$1"_*.orig.tar.* >/dev/null 2>&1 || { echo "fetch-sources: no source of $1" >&2; exit 1; }
}
download openssl "$codename"
download softhsm2 "$codename"
download libinih "$inih_suite"

# Upstream's source as released; Debian's packaging concerns the Linux package.
for package in openssl softhsm2 libinih; do
  rm -rf "src-$package"
  orig=$(ls ./"${package}"_*.orig.tar.* | grep -v '\.asc$' | head -1)
  mkdir "src-$package"
  tar -xf "$orig" -C "src-$package" --strip-components=1
done
# inih's runtime options (ini_allow_multiline...) are a Debian patch: take it too.
tar -xf ./libinih_*.debian.tar.* -C src-libinih
