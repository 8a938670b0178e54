#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Usage: build-deb.sh OUT-DIR
# Makes the Debian source and binary packages of this tree in OUT-DIR: the upstream tarball
# keldar-cliente_<version>.orig.tar.gz from Git (what is committed, with the tracked files'
# changes not yet committed; untracked files stay out), unpacked beside it with this tree's
# debian/, and dpkg-buildpackage run there unsigned. OUT-DIR is emptied first. The
# compiler launcher of the environment (CMAKE_CXX_COMPILER_LAUNCHER=ccache) is kept.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$1
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -SVersion)
upstream=${version%-*}
name=keldar-cliente
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)

# `git stash create` makes a commit of the tracked files as they are now (nothing when
# they equal HEAD) without touching the tree or the stash list.
tree=$(git -C "$source_dir" stash create)
tree=${tree:-HEAD}
git -C "$source_dir" archive --format=tar --prefix="$name-$upstream/" "$tree" -- . ':(exclude)debian' |
  gzip -9n >"$out/${name}_$upstream.orig.tar.gz"
tar -xzf "$out/${name}_$upstream.orig.tar.gz" -C "$out"
cp -a "$source_dir/debian" "$out/$name-$upstream/debian"

# ccache's base directory makes it hand the compiler relative source paths, which
# -ffile-prefix-map does not map: __FILE__ would then depend on how ccache was set up.
unset CCACHE_BASEDIR
cd "$out/$name-$upstream"
dpkg-buildpackage -us -uc --build=full >"$out/build.log" 2>&1 || {
  tail -50 "$out/build.log"
  echo "build-deb: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
}
ls "$out"/*.changes
