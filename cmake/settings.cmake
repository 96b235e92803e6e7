# Build settings: values fixed when the application is built. Tests override
# them at configure time; none of them is a secret committed here.
set(WYND_BUNDLE_ID "com.wynd.desktop" CACHE STRING "Bundle identifier")
set(WYND_BUILD_CHANNEL "stable" CACHE STRING "Release channel of this build")
set(WYND_BUNDLE_DIR ${PROJECT_BINARY_DIR}/Wynd.app)
set(WYND_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${WYND_GENERATED_DIR}/wynd)
set(WYND_GENERATED_SOURCES "")
