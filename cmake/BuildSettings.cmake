# Build-time settings: tests point them at local servers and test keys. The program reads
# them from one generated source (src/core/build_config.cpp.in), the pages from the asset set
# (AssetSet.cmake); a program with settings of its own is a variant (cmake/variant).
set(VB_VERSION "${PROJECT_VERSION}" CACHE STRING
    "The program's version (a semantic version); tests build other versions as update packages")
set(VB_UPDATE_BASE "https://beacon.quillet.app" CACHE STRING
    "Base URL of the update host (feed at /latest.json, signed pages under /ui/)")
set(VB_PAGE_KEY_X "qEVuwIrWepkz3m8LF_YkOUIIykbyi5SJ-I2YF5WXykg" CACHE STRING
    "Page-signing public key (P-256), JWK x coordinate")
set(VB_PAGE_KEY_Y "KMYJD99Ozn_wlC5Sj1Ioj-QK3XRR5G3I3ADeInnan_w" CACHE STRING
    "Page-signing public key (P-256), JWK y coordinate")
set(VB_MINISIGN_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOUVCRTAzODgwOTNFM0Y1RQpSV1JlUHo0SmlBTytubjFTOEVFejQ5WGc4MDBzMGhKdFZ2Umk2czdlZEVnRmg3WlE4ZThVUytFago=" CACHE STRING "minisign public key of update packages (base64 of the .pub file)")
set(VB_BUNDLE_KIND "" CACHE STRING
    "Installer kind this build is packaged as (e.g. deb); its feed key is tried first")

string(REGEX REPLACE "^[a-z]+://([^/:]+).*$" "\\1" VB_UPDATE_HOST "${VB_UPDATE_BASE}")
