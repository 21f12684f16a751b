#!/usr/bin/env bash
# Installs the Debian packages that building, testing or CI needs and this
# machine lacks; prints what it installs and does nothing when all is there.
#
#   tools/install-deps.sh build   compiler, CMake, JSON library, GoogleTest,
#                                 Python with numpy, venv, pip, setuptools and
#                                 wheel (the tool, its loader and the
#                                 package's install into a venv), pybind11
#                                 and Python's headers (the live stream's
#                                 Python module), man (the manual page)
#   tools/install-deps.sh test    build + what every test uses (SciPy,
#                                 openpyxl, matplotlib, Dask's distributed,
#                                 PyTorch; strace for the kill-point sweep)
#   tools/install-deps.sh ci      test + clang and libFuzzer (sanitizer runs
#                                 and the fuzzers)
#
# Runs apt-get as root, or through sudo when not root.
set -euo pipefail

level=${1:-build}
case "$level" in
  build | test | ci) ;;
  *)
    echo "usage: tools/install-deps.sh [build|test|ci]" >&2
    exit 2
    ;;
esac

need=()
have_command() { command -v "$1" >/dev/null 2>&1; }
have_python_module() { /usr/bin/python3 -c "import $1" >/dev/null 2>&1; }

have_command cmake || need+=(cmake)
have_command g++ || need+=(g++)
have_command make || need+=(make)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
[ -x /usr/bin/python3 ] || need+=(python3)
have_python_module numpy || need+=(python3-numpy)
# The package installs into a venv made from the system's Python, offline
# (README: venv, then pip install --no-build-isolation): ensurepip comes with
# python3-venv, and pip builds the package with setuptools and wheel.
have_python_module ensurepip || need+=(python3-venv)
for module in pip setuptools wheel; do
  have_python_module "$module" || need+=("python3-$module")
done
have_command man || need+=(man-db)
# The live stream's Python module (sigprep_dataset.stream) is built by CMake
# against pybind11 and the interpreter's headers.
[ -f /usr/include/pybind11/pybind11.h ] || need+=(pybind11-dev)
/usr/bin/python3 -c "import sysconfig, os, sys; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()['include'], 'Python.h')))" 2>/dev/null ||
  need+=(python3-dev)

if [ "$level" != build ]; then
  # The tools use SciPy (resampling), openpyxl (KFall's label sheets),
  # matplotlib (plots), distributed (the sharded build) and torch (the
  # PyTorch dataset).
  for module in scipy openpyxl matplotlib distributed torch; do
    have_python_module "$module" || need+=("python3-$module")
  done
  # The kill-point sweep kills each writer at every file system call.
  have_command strace || need+=(strace)
fi

if [ "$level" = ci ]; then
  have_command clang++ || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    need+=(libclang-rt-14-dev)
fi

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${need[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! have_command sudo; then
    echo "install-deps: not root and no sudo; install as root: apt-get install ${need[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
