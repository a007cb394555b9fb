#!/usr/bin/env bash
# Remakes the README's figures from the show as it now plays: each tile is the frame at a named
# moment of tests/goldens.txt (SCENE+SECONDS after that scene starts), found in a run's scene
# log, so the figures follow the show when its timing changes and name moments the goldens pin.
# Writes docs/screenshots.png, docs/first-scenes.png, docs/later-scenes.png and docs/artwork.png.
# Builds optimised into build-release/, as the play command does.
source "$(dirname "$0")/lib.sh"
kv_deps
build=$(kv_build_dir release)
kv_build release kelvoran kelvoran-datagen kelvoran-data >/dev/null
kelvoran=("$build/kelvoran" --headless --data-dir "$build/data")
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf

# The moments of each figure, in reading order: each shows its scene's subject, its caption
# with its picture where the scene has both, in a frame not passing through a tear, a flash, a
# fade or a drip (as the contact sheet chooses).
first=(TitleCards+5.000 SpaceAge+5.450 WhatAboutThis+15.000 WhatAboutThis+28.557 TitleAnimation+7.816
  ScriptureQuotation+2.000 CoarsePlasma+1.500 WhoCreatedThis+6.096 WhoCreatedThis+30.000)
later=(ScrollingLetters+5.029 CentreBurst+2.500 SpacecraftQuotation+1.000 SpacecraftQuotation+3.000
  LettersAndYou+3.000 ShakingPicture+0.500 PictureFlicker+12.700 LineFans+2.000 Donuts+1.000 Donuts+2.500
  FlashingWords+5.000 ScrollingPicture+2.000 ColourCycledPictures+2.500 ScrollingMonologue+12.000
  OutwardFlow+2.000 ZoomingPictures+1.200)
show=(ScrollingMonologue+5.000)

for m in "${first[@]}" "${later[@]}" "${show[@]}"; do
  awk -v m="$m" '$1 == m { found = 1 } END { exit !found }' "$root/tests/goldens.txt" || { echo "readme-figures: $m is not a moment of tests/goldens.txt" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# With music, the prompt answered at once, as the goldens play it.
"${kelvoran[@]}" --keys 2 --scene-log "$work/scenes.txt" >/dev/null 2>&1 || true
at() {  # SCENE+SECONDS -> emulated seconds in this run
  awk -v scene="${1%%+*}" -v off="${1#*+}" '$2 == scene { printf "%.4f", $1 + off; found = 1 } END { exit !found }' \
    "$work/scenes.txt"
}
shots=()
for m in "${first[@]}" "${later[@]}" "${show[@]}"; do
  t=$(at "$m") || { echo "readme-figures: the run has no scene ${m%%+*}" >&2; exit 1; }
  shots+=(--screenshot "$t:$work/$m.png")
done
"${kelvoran[@]}" --keys 2 "${shots[@]}" >/dev/null 2>&1 || true
# The prompt waits for its answer: answered at 4 s, it is on screen at 3 s.
"${kelvoran[@]}" --keys 2@4 --max-seconds 4 --screenshot "3:$work/prompt.png" >/dev/null 2>&1 || true

# Tiles of 320x240 with the moment's name beneath, `columns` to a row.
sheet() {
  local out=$1 columns=$2
  shift 2
  local inputs=() filter="" stack="" layout="" i=0
  for f in "$@"; do
    local label
    label=$(basename "$f" .png)
    [ "$label" = prompt ] && label="the prompt"
    inputs+=(-i "$f")
    filter+="[$i]scale=320:240:flags=area,pad=320:262:0:0:0x202020,"
    filter+="drawtext=fontfile=$font:text='${label//+/ +}':fontsize=13:fontcolor=0xE0E0E0:x=4:y=245[t$i];"
    stack+="[t$i]"
    layout+="$(( (i % columns) * 328 ))_$(( (i / columns) * 270 ))|"
    i=$((i + 1))
  done
  if [ "$i" -eq 1 ]; then
    ffmpeg -v error -y "${inputs[@]}" -filter_complex "${filter%;}" "$out"
  else
    ffmpeg -v error -y "${inputs[@]}" -filter_complex \
      "${filter}${stack}xstack=inputs=$i:layout=${layout%|}:fill=0x202020" "$out"
  fi
}
mkdir -p "$root/docs"
paths() { for m in "$@"; do echo "$work/$m.png"; done; }
mapfile -t a < <(paths "${first[@]}")
sheet "$root/docs/first-scenes.png" 3 "${a[@]}"
mapfile -t a < <(paths "${later[@]}")
sheet "$root/docs/later-scenes.png" 4 "${a[@]}"
mapfile -t a < <(paths "${show[@]}")
sheet "$root/docs/screenshots.png" 2 "$work/prompt.png" "${a[@]}"
# The artwork: every picture of the data file on one sheet, as the generator exports it.
"$build/tools/datagen/kelvoran-datagen" export "$build/data/kelvoran.dat" "$work/art" >/dev/null
cp "$work/art/contact.png" "$root/docs/artwork.png"
echo "readme-figures: docs/screenshots.png, docs/first-scenes.png, docs/later-scenes.png, docs/artwork.png"
