# The game and the platform it stands on: the one list of their sources, for the native tree and
# the browser's. Paths are relative to this folder.
set(volley_core_sources
  platform/framebuffer.cpp
  platform/font.cpp
  platform/platform.cpp
  platform/random.cpp
  platform/time_of_day.cpp
  platform/tone_timeline.cpp
  game/ball.cpp
  game/computer.cpp
  game/court.cpp
  game/point.cpp
  game/rally.cpp
  game/serve.cpp
  game/start.cpp
)
list(TRANSFORM volley_core_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
set(volley_core_include_dirs ${CMAKE_CURRENT_LIST_DIR}/platform ${CMAKE_CURRENT_LIST_DIR}/game)
