# xxHash (Debian's libxxhash-dev) as xxhash::inline: the header alone, with
# every function compiled inline (XXH_INLINE_ALL), so neither the native nor
# the Windows build links a library. Only xxhash.h is copied into the build
# tree; the cross build must not see the rest of /usr/include.
find_file(LV_XXHASH_HEADER xxhash.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT LV_XXHASH_HEADER)
  message(FATAL_ERROR "xxhash.h not found: install Debian's libxxhash-dev")
endif()
set(LV_XXHASH_INCLUDE ${CMAKE_BINARY_DIR}/xxhash-include)
file(COPY ${LV_XXHASH_HEADER} DESTINATION ${LV_XXHASH_INCLUDE})
add_library(xxhash_inline INTERFACE)
add_library(xxhash::inline ALIAS xxhash_inline)
target_include_directories(xxhash_inline SYSTEM INTERFACE ${LV_XXHASH_INCLUDE})
target_compile_definitions(xxhash_inline INTERFACE XXH_INLINE_ALL)
