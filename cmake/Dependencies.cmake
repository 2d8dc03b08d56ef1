# The libraries the program links, as imported targets (the variants' imports name them too).
find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 x11 xext xi gio-unix-2.0)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd)
# 7.85.0 brought the protocol lists by name that keep every request and redirect on https.
pkg_check_modules(UPDATER REQUIRED IMPORTED_TARGET libcurl>=7.85.0 libzip)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
