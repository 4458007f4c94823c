# Sourced by build.sh and test.sh: installs the Debian packages that are missing, and only those.

# Packages every build needs (mold: the linker the build picks when it is installed).
ZEK_BUILD_PACKAGES=(
  g++ cmake ninja-build ccache pkg-config mold
  zlib1g-dev libpugixml-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libmimalloc-dev libfftw3-dev liblz4-dev
  libboost-dev libzita-convolver-dev
  libpixman-1-dev libcairo2-dev libxext-dev libxrandr-dev
  libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
)

# Packages only the tests need: the compiler of the sanitizer and fuzz tree with its runtimes, an X server
# for the editor and clipboard tests, libpng for the pictures' goldens, an emulator for the instruction-set
# isolation test, a real VST3 host, and a FAT file system (made and mounted through FUSE) for the settings.
ZEK_TEST_PACKAGES=(
  clang libclang-rt-14-dev clang-format clang-tidy
  xvfb xauth libpng-dev xdotool xclip x11-utils libxfixes-dev openbox
  qemu-user
  ardour
  dosfstools fusefat
)

# Packages only the benchmarks need: their references (the product bench's LV2 peers through lilv).
ZEK_BENCH_PACKAGES=(
  liblilv-dev x42-plugins calf-plugins lsp-plugins-lv2
)

zek_install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  # Root installs them; an ordinary account through sudo where it has it. Without either (or where sudo
  # refuses), the run stops and says what an administrator runs.
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      zek_tell_administrator "${missing[@]}"
      return 1
    fi
    sudo="sudo"
  fi
  echo "Installing missing packages: ${missing[*]}"
  if ! $sudo apt-get update -qq ||
    ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    if [ -n "$sudo" ]; then
      zek_tell_administrator "${missing[@]}"
    fi
    return 1
  fi
}

# Says which packages are missing and the one command that installs them as root.
zek_tell_administrator() {
  {
    echo "These Debian packages are missing: $*"
    echo "Installing them needs root (this account is not, and has no working sudo). An administrator runs:"
    echo "  apt-get update && apt-get install -y --no-install-recommends $*"
  } >&2
}
