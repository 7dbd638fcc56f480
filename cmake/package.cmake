# The Debian package: `cpack -G DEB` in the build directory. The library needs
# nothing but the C library; the lowest version it can run on is checked by the
# package test against the symbol versions the library references.
set(TERALUNE_LIBC_VERSION 2.34)

set(CPACK_PACKAGE_NAME teralune)
set(CPACK_PACKAGE_VENDOR "The teralune developers")
set(CPACK_PACKAGE_CONTACT "The teralune developers <teralune@teralune.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "machine facts (OS, hardware, CPU, memory, disks, network) as JSON")
set(CPACK_PACKAGE_DESCRIPTION "teralune is a shared library that a program loads and calls, from any
thread, to get facts about the machine as compact JSON: OS, kernel,
hardware identity, uptime, packages, shell and terminal, locale and user,
CPU with load and temperature, GPU, memory and swap, batteries, disks,
network interfaces and the public IP address. It needs nothing at run time
but the C library.
.
This package holds the library, its header, pkg-config file and CMake
package, the teralune program with its manual page, the JSON Schema of the
documents and the field reference.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${TERALUNE_LIBC_VERSION})")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
include(CPack)
