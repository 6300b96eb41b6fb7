#!/usr/bin/env bash
# `make install` with HOME and XDG_DATA_HOME in a temporary folder, from the bundle the build
# made (nothing is built: the Makefile's build step is taken as done). It checks the installed
# bundle, its desktop entry and the app's icon in the icon theme; that a second install replaces
# the first whole and leaves nothing beside it; that a copy failing halfway leaves the older install as it was; the entry's folder
# without XDG_DATA_HOME; and the entry's Exec quoting for a home whose path needs it.
#
# usage: make-install.sh <source folder> <built bundle>
set -uo pipefail
source_dir="$1"
built="$2"

work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# `make install` against the built bundle, from outside any other make.
make_install() {
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL "$@" \
    make --no-print-directory -s -C "$source_dir" -o build install BUNDLE="$built"
}

entry_line() { grep -E "^$1=" "$2"; }

# A PNG's width and height, "<width>x<height>", from its header.
png_size() {
  local bytes
  read -r -a bytes <<< "$(od -An -tu1 -j16 -N8 -- "$1")"
  [ "${#bytes[@]}" -eq 8 ] || return 1
  echo "$(( (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3] ))x$(( (bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7] ))"
}

# The app's icon as the bundle has it: <size>/apps/com.quillspur.zumbrel.png (a PNG of that size)
# or .svg in its icon theme, and the same files in the user's theme.
bundle_icons="$built/Contents/Resources/icons/hicolor"
icon_files() { (cd "$1" 2>/dev/null && find . -path '*/apps/com.quillspur.zumbrel.*' | sort); }
check_icons() {
  local icons="$1" file
  [ -n "$(icon_files "$bundle_icons")" ] || { fail "the bundle has no icon: $(find "$built/Contents" -maxdepth 3)"; return; }
  [ "$(icon_files "$icons")" = "$(icon_files "$bundle_icons")" ] ||
    fail "the icons in $icons: $(icon_files "$icons"), not $(icon_files "$bundle_icons")"
  for file in $(icon_files "$bundle_icons"); do
    cmp -s "$bundle_icons/$file" "$icons/$file" || fail "$icons/$file isn't the bundle's"
    [ "$(stat -c %a "$icons/$file")" = 644 ] || fail "$icons/$file is $(stat -c %a "$icons/$file")"
    case "$file" in
      ./scalable/apps/*.svg) grep -q '<svg' "$icons/$file" || fail "$icons/$file isn't an SVG" ;;
      ./*/apps/*.png)
        size="${file#./}"
        size="${size%%/*}"
        [ "$(png_size "$icons/$file")" = "$size" ] || fail "$icons/$file is $(png_size "$icons/$file"), not $size" ;;
      *) fail "an icon that is neither a sized PNG nor the scalable SVG: $file" ;;
    esac
  done
  [ -f "$icons/scalable/apps/com.quillspur.zumbrel.svg" ] || fail "no scalable icon in $icons"
  [ -f "$icons/48x48/apps/com.quillspur.zumbrel.png" ] || fail "no 48x48 icon in $icons"
}

# ---- A fresh install ------------------------------------------------------------------------------
home="$work/home"
data="$work/data"
mkdir -p "$home"
out="$(make_install HOME="$home" XDG_DATA_HOME="$data" 2>&1)" || fail "make install failed: $out"
app="$home/Applications/Zumbrel.app"
for inside in Contents/MacOS/Zumbrel Contents/Helpers/zumbrel; do
  [ -x "$app/$inside" ] || fail "$app/$inside isn't installed"
  cmp -s "$built/$inside" "$app/$inside" || fail "$app/$inside isn't the built one"
done
diff -r "$built" "$app" > /dev/null || fail "the installed bundle differs from the built one"
[ "$(stat -c %a "$app")" = "$(stat -c %a "$built")" ] || fail "the installed bundle's folder is $(stat -c %a "$app")"
entry="$data/applications/com.quillspur.zumbrel.desktop"
if [ -f "$entry" ]; then
  [ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || fail "the entry doesn't start with its group: $(cat "$entry")"
  [ "$(entry_line Type "$entry")" = "Type=Application" ] || fail "Type: $(cat "$entry")"
  [ "$(entry_line Name "$entry")" = "Name=Zumbrel" ] || fail "Name: $(cat "$entry")"
  [ "$(entry_line Exec "$entry")" = "Exec=\"$app/Contents/MacOS/Zumbrel\"" ] || fail "Exec: $(cat "$entry")"
  [ "$(entry_line Categories "$entry")" = "Categories=Development;Utility;" ] || fail "Categories: $(cat "$entry")"
  [ "$(entry_line Icon "$entry")" = "Icon=com.quillspur.zumbrel" ] || fail "Icon: $(cat "$entry")"
else
  fail "no desktop entry at $entry: $(find "$work" -name '*.desktop')"
fi
[ "$(ls -A "$home/Applications")" = "Zumbrel.app" ] || fail "left beside the install: $(ls -A "$home/Applications")"
[ "$(ls -A "$data/applications")" = "com.quillspur.zumbrel.desktop" ] || fail "left beside the entry: $(ls -A "$data/applications")"
[ ! -e "$home/.local" ] || fail "an entry under ~/.local although XDG_DATA_HOME is set"
check_icons "$data/icons/hicolor"
[ "$(ls -A "$data")" = "$(printf 'applications\nicons')" ] || fail "left in the data folder: $(ls -A "$data")"
[ "$(ls -A "$data/icons")" = "hicolor" ] || fail "left beside the icon theme: $(ls -A "$data/icons")"

# ---- Again, over an older install: replaced whole -----------------------------------------------
echo "left from an older version" > "$app/Contents/MacOS/old-plugin"
echo "#!/bin/sh" > "$app/Contents/Helpers/zumbrel"
echo "[Desktop Entry]" > "$entry"
# An icon of ours at a size this bundle doesn't have goes; another app's icon stays.
mkdir -p "$data/icons/hicolor/20x20/apps"
echo "older" > "$data/icons/hicolor/20x20/apps/com.quillspur.zumbrel.png"
echo "theirs" > "$data/icons/hicolor/20x20/apps/other.png"
echo "older" > "$data/icons/hicolor/48x48/apps/com.quillspur.zumbrel.png"
out="$(make_install HOME="$home" XDG_DATA_HOME="$data" 2>&1)" || fail "make install over an install failed: $out"
check_icons "$data/icons/hicolor"
[ "$(ls -A "$data/icons/hicolor/20x20/apps")" = "other.png" ] || fail "20x20 holds: $(ls -A "$data/icons/hicolor/20x20/apps")"
[ ! -e "$app/Contents/MacOS/old-plugin" ] || fail "a file of the older install is still there"
cmp -s "$built/Contents/Helpers/zumbrel" "$app/Contents/Helpers/zumbrel" || fail "the older helper wasn't replaced"
entry_line Exec "$entry" > /dev/null || fail "the older entry wasn't replaced: $(cat "$entry")"
[ "$(ls -A "$home/Applications")" = "Zumbrel.app" ] || fail "left beside the install: $(ls -A "$home/Applications")"

# ---- A copy that fails halfway: the older install stays as it was --------------------------------
echo "the older install" > "$app/Contents/marker"
before="$(cd "$app" && find . -printf '%p %s\n' | sort)"
mkdir -p "$work/bin"
cat > "$work/bin/cp" <<'CP'
#!/bin/sh
# Copies one file of what it was asked to, then fails as a full disk would.
for last; do :; done
touch "$last/half-copied"
echo "cp: No space left on device" >&2
exit 1
CP
chmod +x "$work/bin/cp"
if out="$(make_install HOME="$home" XDG_DATA_HOME="$data" PATH="$work/bin:$PATH" 2>&1)"; then
  fail "make install succeeded although the copy failed"
fi
[ "$(cd "$app" && find . -printf '%p %s\n' | sort)" = "$before" ] || fail "the older install changed after a failed copy"
[ "$(ls -A "$home/Applications")" = "Zumbrel.app" ] || fail "a failed copy left: $(ls -A "$home/Applications")"
case "$out" in *"No space left on device"*) ;; *) fail "the copy's failure wasn't passed on: $out" ;; esac

# ---- No XDG_DATA_HOME, or a relative one: ~/.local/share/applications ---------------------------
for given in unset relative; do
  other="$work/$given-home"
  mkdir -p "$other"
  if [ "$given" = unset ]; then
    out="$(make_install -u XDG_DATA_HOME HOME="$other" 2>&1)" || fail "make install ($given) failed: $out"
  else
    out="$(cd "$work" && make_install HOME="$other" XDG_DATA_HOME=data 2>&1)" || fail "make install ($given) failed: $out"
  fi
  [ "$(entry_line Exec "$other/.local/share/applications/com.quillspur.zumbrel.desktop")" = \
    "Exec=\"$other/Applications/Zumbrel.app/Contents/MacOS/Zumbrel\"" ] || fail "no entry in ~/.local/share ($given)"
  check_icons "$other/.local/share/icons/hicolor"
done

# ---- A home whose path needs quoting in Exec -----------------------------------------------------
odd="$work/Ann's \"home\" \$HOME \`x\` 100% a\\b"
mkdir -p "$odd"
out="$(make_install HOME="$odd" XDG_DATA_HOME="$data" 2>&1)" || fail "make install into an odd home failed: $out"
[ -x "$odd/Applications/Zumbrel.app/Contents/MacOS/Zumbrel" ] || fail "nothing installed into the odd home"
expected="Exec=\"$work/Ann's \\\\\"home\\\\\" \\\\\$HOME \\\\\`x\\\\\` 100%% a\\\\\\\\b/Applications/Zumbrel.app/Contents/MacOS/Zumbrel\""
[ "$(entry_line Exec "$entry")" = "$expected" ] || fail "Exec for the odd home: $(entry_line Exec "$entry"), not $expected"

# ---- A home that can't be written into the entry -----------------------------------------------
broken="$work/line
break"
mkdir -p "$broken"
if out="$(make_install HOME="$broken" XDG_DATA_HOME="$work/broken-data" 2>&1)"; then
  fail "make install wrote an entry for a path with a line break"
fi
[ ! -e "$broken/Applications" ] || fail "something was installed into a home with a line break in its path"
[ ! -e "$work/broken-data" ] || fail "an entry was written for a home with a line break in its path"

[ "$failures" -eq 0 ] || exit 1
echo "make install: all checks passed"
