#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
packages=(cmake g++ make libopenblas-dev libopenblas-serial-dev gemmi-dev tao-pegtl-dev libgtest-dev bsdutils libfftw3-dev
          libsleef-dev clang libclang-rt-14-dev libomp-14-dev clang-format clang-tidy
          python3-dev pybind11-dev python3-numpy python3-pytest python3-matplotlib python3-dask python3-distributed)
# Installing the module with pip (offline), its conversions and its 3-D view.
packages+=(python3-setuptools python3-wheel python3-venv python3-pip python3-plotly python3-skimage python3-xarray
           python3-pandas python3-gemmi)
# The viewers that the map tests open (python3-ase; xcrysden on a virtual display;
# chromium draws the 3-D view's page headless).
packages+=(python3-ase xcrysden xvfb imagemagick chromium)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages and not root: run as root or install them yourself." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
