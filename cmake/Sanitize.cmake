# TOLVANE_SANITIZE: every target of the project, program and tests, built under AddressSanitizer
# and UndefinedBehaviorSanitizer. Qt and the engine stay as Debian built them; their reports are
# told apart by tests/sanitizers/lsan.supp. Directory-wide, so it must come before the targets.
option(TOLVANE_SANITIZE "Build the project's code with ASan and UBSan" OFF)
if(TOLVANE_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "TOLVANE_SANITIZE needs gcc or clang")
  endif()
  # Any UB report ends the process, so that a test cannot pass over one.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
