#!/usr/bin/env bash
# Builds LMN-226 in Release and installs the VST3 bundle into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
zek_install_missing "${ZEK_BUILD_PACKAGES[@]}"

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEK_TESTS=OFF -DZEK_BENCH=OFF
cmake --build build/release -j "$jobs"

bundle=build/release/LMN-226.vst3
if [ ! -f "$bundle/Contents/x86_64-linux/LMN-226.so" ]; then
  echo "The build did not produce $bundle" >&2
  exit 1
fi
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/LMN-226.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/LMN-226.vst3"
