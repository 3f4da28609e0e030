# Sourced by scripts/dev and the ci-* scripts: what the project needs from Debian, and
# install_missing PKG... that installs the packages not there yet (apt-get, with sudo when not
# root; no recommended extras when CI=true).

# What building the program needs. The filter lists come from Debian's uBlock Origin package,
# whose Recommends would bring a whole web browser: it is installed without them. The tests'
# fake sites make their certificates with OpenSSL's library (libssl-dev).
build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools
  qt6-webengine-dev libqt6webenginecore6-bin libgl1-mesa-dev libxcb1-dev libpsl-dev libre2-dev
  libpcre2-dev libssl-dev webext-ublock-origin-chromium)
without_recommends=(webext-ublock-origin-chromium)
# Tests run on their own X servers and drive the real program by keyboard, trusting a test
# certificate authority through their HOME's NSS database (certutil); the Wayland test runs
# it on a headless weston, through Qt's Wayland platform plugin. Mesa's software Vulkan is what
# apt brings with libvulkan1 on a desktop (a Recommends), so the tests see what users have.
test_packages=(xvfb xdotool libgl1-mesa-dri mesa-vulkan-drivers fonts-dejavu-core openssl libnss3-tools dbus
  at-spi2-core python3-gi gir1.2-atspi-2.0 weston qt6-wayland)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Run this as root, or install sudo, to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  local lean=() plain=() bare=() p q
  [ "${CI:-}" = true ] && lean=(--no-install-recommends)
  for p in "${missing[@]}"; do
    for q in "${without_recommends[@]}"; do [ "$p" = "$q" ] && { bare+=("$p"); continue 2; }; done
    plain+=("$p")
  done
  "${sudo[@]}" apt-get update -q
  [ ${#plain[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${lean[@]}" "${plain[@]}"
  [ ${#bare[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${bare[@]}"
}
