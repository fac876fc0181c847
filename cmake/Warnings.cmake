# Strict warnings for the project's own targets, applied PRIVATE so that
# third-party code is not affected.
function(velor_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wimplicit-fallthrough -Werror)
endfunction()
