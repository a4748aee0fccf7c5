# Reads config/app.json, the one source of the program's fixed settings, and generates the host's
# configuration header and the security policy text (served by the host and by scripts/serve-web).
# It also runs on its own (cmake -DVLM_APP_CONFIG=… -DVLM_GEN_DIR=… -DVLM_BUILD_ROOT=… -P this file),
# which is how the tests generate from a configuration of their own.
if(NOT VLM_APP_CONFIG)
  set(VLM_APP_CONFIG "${CMAKE_SOURCE_DIR}/config/app.json")
endif()
if(NOT VLM_GEN_DIR)
  set(VLM_GEN_DIR "${CMAKE_BINARY_DIR}/gen")
endif()
file(READ "${VLM_APP_CONFIG}" VLM_APP_JSON)
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VLM_APP_CONFIG}")
endif()

macro(vlm_config var)
  string(JSON ${var} GET "${VLM_APP_JSON}" ${ARGN})
endmacro()

vlm_config(VLM_PRODUCT productName)
vlm_config(VLM_VERSION version)
vlm_config(VLM_IDENTIFIER identifier)
vlm_config(VLM_SCHEME scheme)
vlm_config(VLM_ORIGIN origin)
vlm_config(VLM_MAIN_LABEL mainWindow label)
vlm_config(VLM_MAIN_TITLE mainWindow title)
vlm_config(VLM_MAIN_URL mainWindow url)
vlm_config(VLM_MAIN_WIDTH mainWindow width)
vlm_config(VLM_MAIN_HEIGHT mainWindow height)
vlm_config(VLM_MAIN_MIN_WIDTH mainWindow minWidth)
vlm_config(VLM_MAIN_MIN_HEIGHT mainWindow minHeight)
vlm_config(VLM_FONT_CSS_HOST hosts fontStylesheets)
vlm_config(VLM_FONT_FILE_HOST hosts fontFiles)
vlm_config(VLM_UPDATE_STORAGE hosts updateStorage)
vlm_config(VLM_WEBSITE hosts website)
vlm_config(VLM_UPDATE_ENDPOINT updater endpoint)
vlm_config(VLM_UPDATE_PUBKEY updater pubkey)

# A yes/no setting must be a JSON boolean: anything else would silently read as one or the other.
macro(vlm_config_bool var)
  string(JSON vlm_type ERROR_VARIABLE vlm_error TYPE "${VLM_APP_JSON}" ${ARGN})
  if(NOT vlm_type STREQUAL "BOOLEAN")
    string(REPLACE ";" "." vlm_key "${ARGN}")
    message(FATAL_ERROR "${VLM_APP_CONFIG}: ${vlm_key} must be true or false")
  endif()
  string(JSON vlm_value GET "${VLM_APP_JSON}" ${ARGN})
  if(vlm_value)
    set(${var} true)
  else()
    set(${var} false)
  endif()
endmacro()

vlm_config_bool(VLM_FS_REQUIRE_LITERAL_LEADING_DOT fs requireLiteralLeadingDot)

# The policy, directive by directive. 'wasm-unsafe-eval' lets the web view compile the DSP core;
# evaluation of script text stays forbidden.
set(VLM_POLICY "default-src 'self'; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline' ${VLM_FONT_CSS_HOST}; font-src 'self' data: ${VLM_FONT_FILE_HOST}; img-src 'self' data: blob:; media-src 'self' blob: ${VLM_UPDATE_STORAGE}; connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'self'")

file(MAKE_DIRECTORY "${VLM_GEN_DIR}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/app_config.h.in" "${VLM_GEN_DIR}/app_config.h" @ONLY)
file(WRITE "${VLM_BUILD_ROOT}/policy.txt" "${VLM_POLICY}\n")
