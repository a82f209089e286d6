# cmake -DSRC=<install/> -DDST=<folder> -P layout.cmake
# Copies the installation data, skipping this folder's own build files.
# configure_file rewrites a target only when its content differs.
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*)
list(FILTER files EXCLUDE REGEX "^(CMakeLists\\.txt|layout\\.cmake)$")
foreach(f IN LISTS files)
  configure_file(${SRC}/${f} ${DST}/${f} COPYONLY)
endforeach()
