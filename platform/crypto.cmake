# The text encryption's MD5 and RC2 come from nettle.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
target_link_libraries(ombrel_platform PRIVATE PkgConfig::NETTLE)
