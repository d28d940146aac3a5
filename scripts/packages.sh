# Package lists and the installer shared by scripts/build, scripts/test and scripts/demo.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libpng-dev zlib1g-dev libogg-dev libvorbis-dev libsdl2-dev libfreetype-dev libfontconfig-dev fonts-ipafont-gothic xdg-utils libavformat-dev libavcodec-dev libswscale-dev libswresample-dev)
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-utils x11-apps xdotool)

# Installs the packages that are missing, with sudo when not root; nothing when all are there.
install_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}
