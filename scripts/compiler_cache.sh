# Sourced by test.sh and run.sh: the compiler cache when it is installed (a second build is then
# mostly cache hits), its sloppiness set so that it serves the translation units that use the
# precompiled headers; cache_flags holds the matching CMake options.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  cache_flags=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  cache_flags=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
fi
