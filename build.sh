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
if [ -d "$bundle" ]; then
  mkdir -p "$HOME/.vst3"
  rm -rf "$HOME/.vst3/LMN-226.vst3"
  cp -r "$bundle" "$HOME/.vst3/"
  echo "Installed $HOME/.vst3/LMN-226.vst3"
else
  echo "Built the libraries and tools (the plug-in module is not part of the build yet)."
fi
