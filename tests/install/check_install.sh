#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds a host against it twice:
# once with the pkg-config file, once with the CMake package. Each host loads
# the installed driver and asks for its reader.
#
#   check_install.sh BUILD_FOLDER SOURCE_FOLDER CXX [SANITIZERS]
#
# SANITIZERS are those the libraries were built with: the hosts need their
# runtime too.
set -euo pipefail
build="$1" source="$2" cxx="$3" sanitizers="${4:-}"
sanitize=()
[ -n "$sanitizers" ] && sanitize=("-fsanitize=$sanitizers")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
expected="Virtual Smart Card Reader"

# Staged (DESTDIR), as a package build stages it: an installation into the
# real system would also register the module with p11-kit, which tests
# running beside this one must not see.
DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/ferrandel >/dev/null
prefix="$work/stage/opt/ferrandel"
if [ -e "$prefix/include/secure_allocator.h" ] || [ ! -e "$prefix/include/ferrandel/ferrandel.h" ]; then
  echo "the headers are not where a host looks for them" >&2
  exit 1
fi

# The headers speak of the library's own classes only: the driver's inner
# layers are no part of what a host builds against.
if named="$(grep -lE '\b(platform|store|driver)::|namespace (platform|store|driver)\b' "$prefix/include/ferrandel/"*)"; then
  echo "installed headers name inner layers: $named" >&2
  exit 1
fi

export PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name ferrandel.pc)")"
driver="$(pkg-config --define-prefix --variable=driver ferrandel)"
read -r -a flags <<<"$(pkg-config --define-prefix --cflags --libs ferrandel)"
libdir="$(pkg-config --define-prefix --variable=libdir ferrandel)"
"$cxx" -std=c++20 "${sanitize[@]}" "$source/tests/install/host/installed_host.cpp" \
  "$source/platform/posix/dynamic_library.cpp" -I"$source" "${flags[@]}" -ldl \
  -Wl,-rpath,"$libdir" -o "$work/pkg_config_host"
seen="$("$work/pkg_config_host" "$driver")"
[ "$seen" = "$expected" ] || { echo "pkg-config host saw: $seen" >&2; exit 1; }

cmake -S "$source/tests/install/host" -B "$work/cmake_host" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${sanitize[*]}" >/dev/null
cmake --build "$work/cmake_host" >/dev/null
seen="$("$work/cmake_host/installed_host" "$(cat "$work/cmake_host/driver_path.txt")")"
[ "$seen" = "$expected" ] || { echo "CMake package host saw: $seen" >&2; exit 1; }
echo "both hosts load the installed driver"
