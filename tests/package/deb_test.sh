#!/usr/bin/env bash
# Builds the Debian package from the build folder, looks into it, and runs
# dorvane-get from it: unpacked into a throwaway folder, and, on CI as root,
# installed with dpkg -i (and removed again).
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

fail() {
  echo "deb_test: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; fail "cpack failed"; }
debs=("$out"/dorvane_*.deb)
[ -f "${debs[0]}" ] || fail "no .deb in $out"
deb=${debs[0]}

# Dependencies come from the programs themselves.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libcurl4 libqt6widgets6 libinih; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/dorvane ./usr/bin/dorvane-get ./usr/share/man/man1/dorvane-get.1.gz \
  ./usr/share/bash-completion/completions/dorvane-get ./usr/share/zsh/vendor-completions/_dorvane-get \
  ./usr/share/applications/dorvane.desktop ./usr/share/metainfo/io.github.dorvane.dorvane.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/dorvane.svg ./usr/share/doc/dorvane/LICENSE; do
  grep -q " $path\$" <<<"$contents" || fail "the package lacks $path"
done

root=$out/root
dpkg-deb --extract "$deb" "$root"
for program in dorvane dorvane-get; do
  if readelf --section-headers "$root/usr/bin/$program" | grep -q '\.debug_info'; then
    fail "$program is not stripped"
  fi
done
version=$("$root/usr/bin/dorvane-get" --version)
[ "$version" = "dorvane-get 1.0" ] || fail "the unpacked dorvane-get says: $version"
gzip -dc "$root/usr/share/man/man1/dorvane-get.1.gz" | grep -q '^\.TH DORVANE-GET' ||
  fail "the manual page has no title"

if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
  dpkg -i "$deb"
  trap 'dpkg -r dorvane >/dev/null; rm -rf "$out"' EXIT
  installed=$(/usr/bin/dorvane-get --version)
  [ "$installed" = "dorvane-get 1.0" ] || fail "the installed dorvane-get says: $installed"
  if command -v man >/dev/null; then
    [ "$(man -w dorvane-get)" = /usr/share/man/man1/dorvane-get.1.gz ] || fail "man finds no page"
  fi
  echo "deb_test: installed with dpkg -i and ran /usr/bin/dorvane-get --version"
fi
echo "deb_test: $(basename "$deb") ($(du -h "$deb" | cut -f1)) is good"
