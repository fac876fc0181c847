# The hardening Debian builds its packages with, for every target of the
# project: stack protection, read-only relocations bound at start-up,
# position-independent executables and, in optimised builds without the
# sanitizers, the checked forms of the C library's buffer functions
# (_FORTIFY_SOURCE needs optimisation, and the sanitizers check those calls
# themselves).
option(VELOR_HARDEN "Build with Debian's hardening flags" ON)
if(VELOR_HARDEN)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  if(NOT VELOR_SANITIZE)
    add_compile_options(
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
endif()
