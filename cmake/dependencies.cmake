# Libraries from Debian's packages (scripts/setup.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS url)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
find_package(TIFF REQUIRED)
# ICU: case mapping of the names in ZIP archives (headers only: the library
# is opened on first use, see src/exchange/files/lower_case.cpp).
find_package(ICU REQUIRED COMPONENTS uc)

# The real desktop backend is optional: without GTK/WebKitGTK only the
# headless backend is built.
pkg_check_modules(GTK IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 x11 xext xrandr xinerama xcomposite xdamage xcb xcb-res)
# System-wide hot keys on X11, and the status item's menu over
# com.canonical.dbusmenu; without them the GTK desktop has neither.
pkg_check_modules(KEYBINDER IMPORTED_TARGET keybinder-3.0)
pkg_check_modules(DBUSMENU IMPORTED_TARGET dbusmenu-gtk3-0.4)
# The GTK tests click and move the pointer through XTest.
pkg_check_modules(XTEST IMPORTED_TARGET xtst)
# They read the texts a dialog shows over the accessibility bus.
pkg_check_modules(ATSPI IMPORTED_TARGET atspi-2)
if(GTK_FOUND)
  set(WYND_HAVE_GTK ON)
else()
  set(WYND_HAVE_GTK OFF)
endif()
