#!/usr/bin/env bash
# Copies the built page of the web build BUILD (BUILD/site: the page, the module, the worklet, the
# data file, the icon, as BUILD/page-files.txt lists them) into DIR, a folder that refers to
# nothing outside itself, so that any static web server serves it as it is. DIR is made when
# missing; the page's files in it are replaced.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: bundle.sh BUILD DIR" >&2; exit 64; }
site=$1/site
dir=$2
[ -f "$1/page-files.txt" ] || { echo "bundle.sh: $1 is not a web build (no page-files.txt)" >&2; exit 1; }
mapfile -t files < "$1/page-files.txt"
for f in "${files[@]}"; do
  [ -f "$site/$f" ] || { echo "bundle.sh: $site/$f is missing (build the page first)" >&2; exit 1; }
done
if [ -e "$dir" ] && [ ! -d "$dir" ]; then
  echo "bundle.sh: $dir exists and is not a folder" >&2
  exit 1
fi
mkdir -p "$dir"
for f in "${files[@]}"; do cp "$site/$f" "$dir/$f.part" && mv "$dir/$f.part" "$dir/$f"; done
echo "wrote the page to $dir ($(du -sh "$dir" | cut -f1)); serve it with: cd $dir && python3 -m http.server 8000"
