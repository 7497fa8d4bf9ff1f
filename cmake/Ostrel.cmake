# Shared helpers: one library per source folder, one test program per feature.

# ostrel_library(<folder-name> [DEPS targets...])
# Builds every .cpp/.h in the calling folder into the library ostrel_<name> (static, or shared with
# OSTREL_SHARED_LIBS).
function(ostrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(OSTREL_SHARED_LIBS)
    add_library(ostrel_${name} SHARED ${sources})
  else()
    add_library(ostrel_${name} STATIC ${sources})
  endif()
  target_include_directories(ostrel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(ostrel_${name} PUBLIC ${ARG_DEPS})
  target_precompile_headers(ostrel_${name} REUSE_FROM ostrel_pch)
endfunction()

# ostrel_test(<name> LABELS <labels...> SOURCES <files...> LIBS <targets...> [FIXTURES <names...>] [ENV <k=v...>]
#             [WRAPPER <command...>])
# WRAPPER runs the test program through a command that sets up its peers first (a private bus).
function(ostrel_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;SOURCES;LIBS;FIXTURES;ENV;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/tests)
  target_precompile_headers(${name} REUSE_FROM ostrel_pch)
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
  set(env "QT_QPA_PLATFORM=offscreen" "OSTREL_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${ARG_ENV})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${env}")
  if(ARG_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
    # Tests of one server share its users and mailboxes: they take turns.
    set(locks)
    foreach(server dovecot cyrus)
      if(server IN_LIST ARG_FIXTURES)
        list(APPEND locks ${server})
      endif()
    endforeach()
    if(locks)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
  endif()
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# What tests of web views (and of the program, which holds them) need: no sandbox when run as root in
# tests, and ASan's new/delete type check off, which the web engine's own build trips.
set(OSTREL_WEB_ENV QTWEBENGINE_DISABLE_SANDBOX=1 ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:new_delete_type_mismatch=0)
