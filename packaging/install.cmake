# What `cmake --install` puts where, the CMake package and pkg-config files
# of the libraries, and the Debian package that `cpack -G DEB` makes from
# the same install.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS zeb fieldconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS fieldio colour EXPORT zebTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Only the public API: the library's internal helpers stay in the source tree.
install(FILES fieldio/fieldio.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zeb/fieldio)
install(FILES colour/tga_rgb.h colour/hls.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zeb/colour)

# CMake package: lib/cmake/zeb/zebConfig.cmake and its version file.
set(zeb_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zeb)
install(EXPORT zebTargets NAMESPACE zeb:: DESTINATION ${zeb_cmake_dir})
configure_package_config_file(packaging/zebConfig.cmake.in ${PROJECT_BINARY_DIR}/zebConfig.cmake
  INSTALL_DESTINATION ${zeb_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zebConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zebConfig.cmake ${PROJECT_BINARY_DIR}/zebConfigVersion.cmake
  DESTINATION ${zeb_cmake_dir})

# pkg-config files that find their prefix from where they lie, so that an
# install under any --prefix works: one "../" per folder of the libdir.
string(REGEX REPLACE "[^/]+" ".." ZEB_PC_PREFIX "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
foreach(pc zeb-fieldio zeb-colour)
  configure_file(packaging/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# Shell completion: one file, installed under both commands' names, as
# bash-completion loads a command's file by its name.
foreach(command zeb fieldconv)
  install(FILES packaging/zeb.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME ${command})
endforeach()

# Man pages carry the version and are installed compressed, as Debian wants.
find_program(GZIP gzip REQUIRED)
foreach(page zeb fieldconv)
  configure_file(docs/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.1.gz
    COMMAND ${GZIP} -9nf -k ${PROJECT_BINARY_DIR}/man/${page}.1
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1 ${PROJECT_SOURCE_DIR}/docs/${page}.1.in)
  list(APPEND zeb_man_pages ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${zeb_man_pages})
install(FILES ${zeb_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Debian's documentation files: the copyright notice and the changelog.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: cpack -G DEB in a Release build.
set(CPACK_PACKAGE_NAME zeb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "zeb developers <zeb-dev@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "heightfield to bumpy-cylinder mesh converter")
# CPack puts the summary first as the synopsis, indents these lines and
# turns the empty line into Debian's paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "zeb wraps a heightfield (a grey-scale image or a numeric matrix) once
around the z axis and writes the triangle mesh of the bumpy cylinder: a
raw triangle file, a POV-Ray include file or mesh2 object, or a closed
solid for 3D printing (binary STL, OBJ, PLY), optionally with a bore.

The package also holds fieldconv, which converts heightfields between
PGM, GIF, POT, 16-bit Targa, Matlab MAT, Octave text and PNG, and the
heightfield and colour libraries with their headers, CMake package and
pkg-config files.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libmatio is opened at run time (see fieldio/mat5.cpp), so dpkg-shlibdeps
# cannot see it: its package is named here, found from the library file.
get_filename_component(zeb_matio_file "${MATIO_LIBRARY}" DIRECTORY)
execute_process(COMMAND dpkg-query -S "${zeb_matio_file}/${ZEB_MATIO_SONAME}"
  OUTPUT_VARIABLE zeb_matio_owner ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[^:]+" zeb_matio_package "${zeb_matio_owner}")
if(zeb_matio_package)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${zeb_matio_package}")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
