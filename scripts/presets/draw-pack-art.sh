#!/usr/bin/env bash
# Draws the Kelvane pack's cover (512x512) and the artist's avatar (128x128) with ImageMagick: dark
# gradients, concentric arcs (a tail folding back on itself), a band of seeded noise and the pack
# name. Deterministic: fixed seed, no metadata, fixed JPEG settings.
# Run by hand: scripts/presets/draw-pack-art.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
out=src/packs/kelvane
mkdir -p "$out/artists"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

jpeg=(-strip -interlace none -sampling-factor 4:2:0 -define jpeg:dct-method=integer -quality 88)

# Cover: a night gradient, a warm glow low in the frame, open arcs rising from it like a tail
# folding back, a faint band of noise and the pack name.
convert -size 512x512 gradient:'#0b1026-#2a0d3a' "$tmp/bg.png"
convert -size 760x760 radial-gradient:'#c8502a-#000000' -crop 512x512+124+50 +repage "$tmp/glow.png"
convert -size 512x512 xc:none -fill none \
  -strokewidth 3 -stroke '#ffd2a6d0' -draw 'ellipse 256,330 70,70 181,359' \
  -strokewidth 3 -stroke '#ff9e6ac0' -draw 'ellipse 256,330 110,104 183,357' \
  -strokewidth 2 -stroke '#f0648ab0' -draw 'ellipse 256,330 150,136 188,352' \
  -strokewidth 2 -stroke '#b45cffa0' -draw 'ellipse 256,330 190,166 192,348' \
  -strokewidth 1 -stroke '#6fa8ff90' -draw 'ellipse 256,330 230,194 196,344' \
  -strokewidth 1 -stroke '#ffffff60' -draw 'line 40,330 472,330' \
  "$tmp/arcs.png"
convert -size 512x90 xc:gray50 -seed 38 +noise Random -colorspace gray -blur 0x0.8 -level 40%,90% \
  "$tmp/grain.png"
convert -size 512x90 gradient:black-white -rotate 180 -evaluate multiply 0.35 "$tmp/fade.png"
convert "$tmp/grain.png" "$tmp/fade.png" -compose multiply -composite "$tmp/band.png"
convert "$tmp/bg.png" "$tmp/glow.png" -compose screen -composite \
  "$tmp/band.png" -gravity north -geometry +0+334 -compose screen -composite \
  "$tmp/arcs.png" -gravity center -geometry +0+0 -compose over -composite \
  -gravity south -fill '#fff3e6' -font DejaVu-Sans-Bold -pointsize 40 -annotate +0+70 'KELVANE GATE' \
  -fill '#ffc9a3' -font DejaVu-Sans -pointsize 22 -annotate +0+38 'VOL. 1' \
  "${jpeg[@]}" "$out/cover.jpg"

# Avatar: a disc of the same colours with a folded arc and the initial.
convert -size 128x128 radial-gradient:'#ff8a4c-#2a0d3a' "$tmp/av.png"
convert "$tmp/av.png" -fill none -strokewidth 4 -stroke '#fff3e6c0' -draw 'ellipse 64,64 44,44 150,390' \
  -strokewidth 2 -stroke '#6fa8ffa0' -draw 'ellipse 64,64 28,28 200,340' \
  -gravity center -fill '#fff3e6' -font DejaVu-Sans-Bold -pointsize 48 -annotate +0+2 'K' \
  "${jpeg[@]}" "$out/artists/kelvane.jpg"
