#!/usr/bin/env bash
# Draws veltrani's banner (388 x 68, 24 bits per pixel) and icon (16 to 256 pixels square, with
# alpha) with ImageMagick. The PNG files are kept in the repository; run this again only to change
# them.
set -euo pipefail
cd "$(dirname "$0")"

# Banner: a sheet of paper leaving a network socket, the program's name and what it does.
convert -size 388x68 -define gradient:direction=east gradient:'#1e5a30-#b0ffb0' \
  -fill white -stroke '#1e4a28' -strokewidth 2 -draw 'rectangle 16,10 52,58' \
  -stroke '#7a9a80' -strokewidth 1 \
  -draw 'line 22,20 46,20' -draw 'line 22,28 46,28' -draw 'line 22,36 46,36' -draw 'line 22,44 40,44' \
  -stroke none -fill '#1e4a28' -draw 'polygon 56,30 68,34 56,38' \
  -fill white -font DejaVu-Sans-Bold -pointsize 28 -annotate +76+38 'veltrani' \
  -fill '#e8ffe8' -font DejaVu-Sans -pointsize 12 -annotate +78+56 'print jobs on port 9100 into PDF files' \
  -depth 8 -type TrueColor -define png:color-type=2 banner.png

# Icon: a green rounded tile with a white page and a red arrow, drawn large and scaled down.
convert -size 256x256 xc:none \
  -fill '#2f8f4f' -stroke '#1e4a28' -strokewidth 8 -draw 'roundrectangle 8,8 248,248 40,40' \
  -fill white -stroke '#1e4a28' -strokewidth 6 -draw 'polygon 64,40 160,40 200,80 200,216 64,216' \
  -fill '#d0d0d0' -stroke '#1e4a28' -strokewidth 4 -draw 'polygon 160,40 160,80 200,80' \
  -stroke '#7a9a80' -strokewidth 8 -draw 'line 88,104 176,104' -draw 'line 88,136 176,136' \
  -draw 'line 88,168 144,168' \
  -stroke none -fill '#e02020' -draw 'polygon 104,188 212,188 212,164 240,204 212,244 212,220 104,220' \
  -depth 8 -define png:color-type=6 icon_256.png
for size in 16 24 32 48; do
  convert icon_256.png -resize "${size}x${size}" -depth 8 -define png:color-type=6 "icon_${size}.png"
done
