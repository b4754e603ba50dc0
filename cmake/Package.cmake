# `cpack -G DEB` in the build folder makes velmora_VERSION_ARCH.deb from the
# install rules; the run-time dependencies come from dpkg-shlibdeps.

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(VELMORA_PACKAGE_MAINTAINER "Velmora developers <velmora@localhost>" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${VELMORA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "change the apparent material of an object in an HDR photo")
set(CPACK_PACKAGE_DESCRIPTION
"Velmora changes the apparent material of one object in a high-dynamic-range
photograph. From a Radiance picture and a matte that marks the object it
estimates the object's highlights, the background behind it, environment
lights and a coarse shape, and then makes the object glossier or duller,
turns it into tinted glass, wraps a texture over it, or re-shades it with a
Ward BRDF. The package holds the desktop program velmora, the batch renderer
velmora-batch and a small demo scene.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velmora)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The About dialog's Chinese text.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The icon, menu and file-type caches are refreshed by their own packages'
# triggers; the package needs no scripts of its own.

include(CPack)
