# Warnings are on for everything the project compiles; -Werror keeps them clean.
set(PTS_WARNING_FLAGS -Wall -Wextra -Wformat=2 -Wno-unused-parameter)
if(PTS_WERROR)
  list(APPEND PTS_WARNING_FLAGS -Werror)
endif()
add_compile_options(${PTS_WARNING_FLAGS})
