#!/usr/bin/env bash
# Fetches and unpacks a Debian source package of this machine's release
# through a private apt configuration: the machine's own sources and lists
# stay untouched. Prints the unpacked source folder.
#
#   scripts/debian-source.sh PACKAGE DIR    -> DIR/src/PACKAGE/PACKAGE-VERSION
#
# A folder already unpacked there is reused.
set -euo pipefail
package=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
src="$dir/src/$package"
find_source() {
    find "$src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" 2>/dev/null | head -n 1 || true
}
source=$(find_source)
if [ -n "$source" ] && [ -f "$src/.unpacked" ]; then
    echo "$source"
    exit 0
fi

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:?no release code name in /etc/os-release}")
apt="$dir/apt"
rm -rf "$apt" "$src"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$src"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$apt/sources.list" <<LIST
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
LIST
# The private lists are written by apt's unprivileged download user.
chmod -R a+rwX "$apt" "$src"
opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)

echo "-- fetching $package source" >&2
apt-get "${opts[@]}" -qq update >&2
# Newest version first; a mirror that lists a version but lacks its files
# (it happens right after a security update) falls back to the one before.
fetched=""
for version in $(apt-cache "${opts[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -ruV); do
    if (cd "$src" && apt-get "${opts[@]}" -qq source "$package=$version" >>"$dir/fetch-$package.log" 2>&1); then
        fetched=$version
        break
    fi
    rm -rf "${src:?}"/*
done
[ -n "$fetched" ] || {
    cat "$dir/fetch-$package.log" >&2
    echo "debian-source: apt-get source $package failed" >&2
    exit 1
}
source=$(find_source)
[ -n "$source" ] || { echo "debian-source: no unpacked source in $src" >&2; exit 1; }
touch "$src/.unpacked"
echo "$source"
