# Build settings: values fixed when the application is built. Tests override
# them at configure time; none of them is a secret committed here. They reach
# the code through the generated header <wynd/build_settings.hpp>.
set(WYND_BUNDLE_ID "com.wynd.desktop" CACHE STRING "Bundle identifier")
set(WYND_DEV_BUNDLE_ID "com.wynd.desktop.dev" CACHE STRING "Bundle identifier of development builds")
set(WYND_RETIRED_BETA_BUNDLE_ID "com.wynd.desktop.beta" CACHE STRING "Bundle identifier of the retired Beta application")
set(WYND_RETIRED_NIGHTLY_BUNDLE_ID "com.wynd.desktop.nightly" CACHE STRING "Bundle identifier of the retired Nightly application")
set(WYND_BUILD_CHANNEL "stable" CACHE STRING "Release channel of this build")
set(WYND_UPDATE_HOST "updates.wynd.app" CACHE STRING "Host (and optional port) of the update service, reached over HTTPS")
set(WYND_DOWNLOAD_PAGE_URL "https://wynd.app/download" CACHE STRING
  "HTTPS address of the product's download page, opened when this copy cannot update itself")
# The update verification key: Base64 of a minisign public-key file (comment
# line and key line). The default is a throw-away key made for development
# builds; release builds set their own. Only the public half is ever here.
set(WYND_UPDATE_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDM1NTlCMjU1MzJFQUUwQ0UKUldUTzRPb3lWYkpaTlpvZ2tmU0ZXbmVKSU9FdWRRMGdmQ1NOajhnQUljcm96Q29WOTNUN0ZxSGQK"
  CACHE STRING "Update verification key (Base64 of a minisign public-key file)")
set(WYND_TERMS_URL "https://wynd.app/wynd/terms" CACHE STRING "Address of the terms page (HTTPS, path /wynd/terms)")
if(NOT WYND_TERMS_URL MATCHES "^https://[^/]+/wynd/terms$")
  message(FATAL_ERROR "WYND_TERMS_URL must be an https address with the path /wynd/terms: '${WYND_TERMS_URL}'")
endif()
set(WYND_SHOWCASE_MEDIA_URL "https://media.wynd.app/showcase/" CACHE STRING
  "HTTPS folder (with trailing slash) holding the showcase media pages may load")
set(WYND_REMOTE_UI_HOST "ud.zoded.app" CACHE STRING "Production host of the remote experimental interface")
set(WYND_REMOTE_UI_PREVIEW_HOST "ud-([a-z0-9-]+)-preview.zoded.app" CACHE STRING
  "Host pattern of the remote interface's preview deployments: prefix, the group ([a-z0-9-]+), suffix, further labels")
# The canvas editor's hosts: production, staging, and the preview
# deployments (prefix, one or more of a-z 0-9 "-", suffix). The defaults are
# hosts of the reserved .test domain for development and test builds;
# release builds set the editor's own.
set(WYND_MARLO_EDITOR_HOST "editor.marlo.test" CACHE STRING "Production host of the canvas editor")
set(WYND_MARLO_STAGING_HOST "staging.marlo.test" CACHE STRING "Staging host of the canvas editor")
set(WYND_MARLO_PREVIEW_PREFIX "marlo-git-" CACHE STRING "Start of the canvas editor's preview hosts")
set(WYND_MARLO_PREVIEW_SUFFIX ".preview.marlo.test" CACHE STRING "End of the canvas editor's preview hosts")
set(WYND_DEV_ORIGIN "" CACHE STRING
  "Origin of the development server whose pages count as the application's own; empty in release builds")

# Service keys and endpoints handed to the runtime (commit identifier,
# telemetry and error-reporting keys). Empty unless the builder sets them;
# never committed here.
set(WYND_COMMIT_SHA "" CACHE STRING "Commit identifier of the build (40 hexadecimal digits)")
set(WYND_RAINDROP_WRITE_KEY "" CACHE STRING "Write key of the AI-observability service")
set(WYND_POSTHOG_KEY "" CACHE STRING "Project key of the product-analytics service")
set(WYND_TELEMETRY_URL "" CACHE STRING "HTTPS base address of the product-analytics endpoint")
set(WYND_SENTRY_DSN "" CACHE STRING "DSN of the error-reporting service")

# The values end up inside C++ string literals and JSON texts: keep them to
# the characters such values have, so no quoting is ever needed.
function(wynd_check_setting name regex)
  if(NOT "${${name}}" MATCHES "${regex}")
    message(FATAL_ERROR "Build setting ${name}=\"${${name}}\" is not valid (expected ${regex})")
  endif()
endfunction()
set(_wynd_host_re "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?(:[0-9]+)?$")
wynd_check_setting(WYND_BUNDLE_ID "^[A-Za-z0-9.-]+$")
wynd_check_setting(WYND_DEV_BUNDLE_ID "^[A-Za-z0-9.-]+$")
wynd_check_setting(WYND_RETIRED_BETA_BUNDLE_ID "^[A-Za-z0-9.-]+$")
wynd_check_setting(WYND_RETIRED_NIGHTLY_BUNDLE_ID "^[A-Za-z0-9.-]+$")
wynd_check_setting(WYND_BUILD_CHANNEL "^[a-z0-9-]+$")
wynd_check_setting(WYND_UPDATE_HOST "${_wynd_host_re}")
wynd_check_setting(WYND_DOWNLOAD_PAGE_URL "^https://[a-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~-]*)*$")
wynd_check_setting(WYND_UPDATE_PUBKEY "^[A-Za-z0-9+/]+=*$")
wynd_check_setting(WYND_SHOWCASE_MEDIA_URL "^https://[a-z0-9.-]+(:[0-9]+)?/([A-Za-z0-9._~-]+/)*$")
wynd_check_setting(WYND_REMOTE_UI_HOST "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
wynd_check_setting(WYND_REMOTE_UI_PREVIEW_HOST "^[a-z0-9-]*\\(\\[a-z0-9-\\]\\+\\)[a-z0-9-]*(\\.[a-z0-9-]+)+$")
wynd_check_setting(WYND_MARLO_EDITOR_HOST "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
wynd_check_setting(WYND_MARLO_STAGING_HOST "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
wynd_check_setting(WYND_MARLO_PREVIEW_PREFIX "^[a-z0-9.-]*$")
wynd_check_setting(WYND_MARLO_PREVIEW_SUFFIX "^[a-z0-9.-]*$")
wynd_check_setting(WYND_DEV_ORIGIN "^(https?://[a-z0-9.-]+(:[0-9]+)?/?)?$")
wynd_check_setting(WYND_COMMIT_SHA "^[0-9a-f]*$")
wynd_check_setting(WYND_RAINDROP_WRITE_KEY "^[A-Za-z0-9-]*$")
wynd_check_setting(WYND_POSTHOG_KEY "^[A-Za-z0-9_-]*$")
wynd_check_setting(WYND_TELEMETRY_URL "^(https://[A-Za-z0-9.:/_-]+)?$")
wynd_check_setting(WYND_SENTRY_DSN "^(https://[A-Za-z0-9.:/@_-]+)?$")

set(WYND_VERSION ${PROJECT_VERSION})
set(WYND_BUNDLE_DIR ${PROJECT_BINARY_DIR}/Wynd.app)
set(WYND_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${WYND_GENERATED_DIR}/wynd)
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.hpp.in
  ${WYND_GENERATED_DIR}/wynd/build_settings.hpp @ONLY)
set(WYND_GENERATED_SOURCES "")
