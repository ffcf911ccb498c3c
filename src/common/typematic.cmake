# The page's copy of the typematic numbers, read from src/common/typematic.h at configure time, so
# that a held control repeats in the page as in the window.
function(volley_typematic_js out)
  set(header ${PROJECT_SOURCE_DIR}/src/common/typematic.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} delay_line REGEX "typematic_delay_ms = [0-9]+")
  file(STRINGS ${header} rate_line REGEX "typematic_rate_hz = [0-9.]+")
  if(NOT delay_line MATCHES "typematic_delay_ms = ([0-9]+)")
    message(FATAL_ERROR "no typematic_delay_ms in ${header}")
  endif()
  set(delay ${CMAKE_MATCH_1})
  if(NOT rate_line MATCHES "typematic_rate_hz = ([0-9.]+)")
    message(FATAL_ERROR "no typematic_rate_hz in ${header}")
  endif()
  file(CONFIGURE OUTPUT ${out} CONTENT
    "// Made by the build from src/common/typematic.h: a held control repeats as in the window.\nexport const TYPEMATIC_DELAY_MS = ${delay};\nexport const TYPEMATIC_RATE_HZ = ${CMAKE_MATCH_1};\n")
endfunction()
