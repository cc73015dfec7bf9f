# Third-party libraries that the image readers and helpers link against.
# Each is optional at configure time only so that a partial machine still
# configures; scripts/setup installs all of them.
set(LARKSPIN_EXTRA_LIBRARIES)

# Image readers: metadata (exiv2), camera raw files (thread-safe libraw),
# HEIF/HEIC/AVIF (libheif), JPEG 2000 (openjpeg), JPEG XL (libjxl), Illustrator files (poppler)
# and libjpeg-turbo's own interface for the benchmarks. The imported targets
# carry their include folders and flags to everything that links larkspin_lib.
pkg_check_modules(LARKSPIN_EXIV2 IMPORTED_TARGET exiv2)
pkg_check_modules(LARKSPIN_LIBRAW IMPORTED_TARGET libraw_r)
pkg_check_modules(LARKSPIN_LIBHEIF IMPORTED_TARGET libheif)
pkg_check_modules(LARKSPIN_OPENJPEG IMPORTED_TARGET libopenjp2)
pkg_check_modules(LARKSPIN_LIBJXL IMPORTED_TARGET libjxl)
pkg_check_modules(LARKSPIN_POPPLER IMPORTED_TARGET poppler-qt6)
pkg_check_modules(LARKSPIN_TURBOJPEG IMPORTED_TARGET libturbojpeg)
# The content fingerprint of photo files (XXH3): required, since it is stored
# in the catalogue and must be the same in every build.
pkg_check_modules(LARKSPIN_XXHASH REQUIRED IMPORTED_TARGET libxxhash)
list(APPEND LARKSPIN_EXTRA_LIBRARIES PkgConfig::LARKSPIN_XXHASH)
foreach(lib EXIV2 LIBRAW LIBHEIF OPENJPEG LIBJXL POPPLER TURBOJPEG)
    if(LARKSPIN_${lib}_FOUND)
        list(APPEND LARKSPIN_EXTRA_LIBRARIES PkgConfig::LARKSPIN_${lib})
    endif()
endforeach()

# Qt's local sockets: the channel through which a second start hands its
# paths to the running instance.
find_package(Qt6 REQUIRED COMPONENTS Network)
list(APPEND LARKSPIN_EXTRA_LIBRARIES Qt6::Network)

# The session bus: showing files in the desktop's file manager.
find_package(Qt6 REQUIRED COMPONENTS DBus)
list(APPEND LARKSPIN_EXTRA_LIBRARIES Qt6::DBus)
