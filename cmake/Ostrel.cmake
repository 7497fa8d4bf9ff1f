# Shared helpers: one library per source folder, one test program per test folder.

# Sources are compiled in batches (unity builds): the headers every file of a folder includes are read
# once per batch instead of once per file. OSTREL_UNITY=OFF compiles each file on its own.
option(OSTREL_UNITY "Compile each folder's sources in batches" ON)
set(OSTREL_UNITY_BATCH 8 CACHE STRING "Sources per batch in unity builds")

# ostrel_moc(<target> <files...>)
# Runs moc on the files that declare Qt meta-objects: a header gets moc_<name>.cpp compiled with the
# target, a source gets <name>.moc that it includes itself. moc sees only the target's own include
# folders, not the compiler's: it needs no system header to read our classes, and following every
# standard header made it five times slower.
function(ostrel_moc target)
  get_target_property(done ${target} OSTREL_MOC_DONE)
  if(NOT done)
    set(done "")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  foreach(file ${ARGN})
    get_filename_component(path ${file} ABSOLUTE)
    if(path IN_LIST done OR NOT path MATCHES "\\.(h|cpp)$")
      continue()
    endif()
    list(APPEND done ${path})
    file(STRINGS ${path} meta REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)")
    if(NOT meta)
      continue()
    endif()
    get_filename_component(base ${path} NAME_WE)
    if(path MATCHES "\\.h$")
      qt6_generate_moc(${path} ${out}/moc_${base}.cpp TARGET ${target})
      target_sources(${target} PRIVATE ${out}/moc_${base}.cpp)
    else()
      qt6_generate_moc(${path} ${out}/${base}.moc TARGET ${target})
      # Listed so that moc runs before the source compiles; the source includes it.
      target_sources(${target} PRIVATE ${out}/${base}.moc)
      set_source_files_properties(${out}/${base}.moc PROPERTIES HEADER_FILE_ONLY ON)
      target_include_directories(${target} PRIVATE ${out})
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES OSTREL_MOC_DONE "${done}")
endfunction()

function(ostrel_unity target)
  if(OSTREL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OSTREL_UNITY_BATCH})
    # A batch includes its sources, so the compiler takes them for headers and warns that a file-local
    # type reaches a template of a real header; that is only so within one source.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# ostrel_library(<folder-name> [DEPS targets...])
# Builds every .cpp/.h in the calling folder into the library ostrel_<name> (static, or shared with
# OSTREL_SHARED_LIBS).
function(ostrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(OSTREL_SHARED_LIBS)
    add_library(ostrel_${name} SHARED ${sources})
    # Installed beside the web module, each finding the others there.
    set_target_properties(ostrel_${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ostrel_${name} LIBRARY DESTINATION ${OSTREL_INSTALL_LIBDIR})
  else()
    add_library(ostrel_${name} STATIC ${sources})
  endif()
  target_include_directories(ostrel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(ostrel_${name} PUBLIC ${ARG_DEPS})
  ostrel_moc(ostrel_${name} ${sources})
  ostrel_unity(ostrel_${name})
endfunction()

# ostrel_link_web(<program>)
# Links the web parts (ui/web) into a program that is not the executable (a test program, a benchmark)
# and hands them to WebComponents, which then loads no module.
function(ostrel_link_web program)
  get_target_property(done ${program} OSTREL_WEB_LINKED)
  if(NOT done)
    target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/LinkedWebComponents.cpp)
    target_link_libraries(${program} PRIVATE ostrel_web)
    set_target_properties(${program} PROPERTIES OSTREL_WEB_LINKED ON)
  endif()
endfunction()

# ostrel_test(<name> LABELS <labels...> SOURCES <files...> LIBS <targets...> [CLASS <test class>]
#             [FIXTURES <names...>] [ENV <k=v...>] [WRAPPER <command...>] [TIMEOUT <seconds>] [FIXED_PORTS])
# Adds the sources to the folder's test program (tests/ui/main builds tests_ui_main) and the CTest entry
# <name>, which runs the program's test class: CLASS, or the class the first source registers. A
# program with ostrel_web among its LIBS has the web parts linked (ostrel_link_web).
# WRAPPER runs the test program through a command that sets up its peers first (a private bus).
# A test that uses the loopback servers' fixed ports (FIXED_PORTS, or a server fixture) holds the
# servers' lock (tests/fixtures/servers-lock.sh).
function(ostrel_test name)
  cmake_parse_arguments(ARG "FIXED_PORTS" "TIMEOUT;CLASS" "LABELS;SOURCES;LIBS;FIXTURES;ENV;WRAPPER" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" program "tests_${folder}")
  if(NOT TARGET ${program})
    add_executable(${program} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp
                              ${PROJECT_SOURCE_DIR}/tests/support/TestMain.h)
    target_link_libraries(${program} PRIVATE Qt6::Test Qt6::Widgets)
    target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/tests)
    ostrel_unity(${program})
  endif()
  target_sources(${program} PRIVATE ${ARG_SOURCES})
  target_link_libraries(${program} PRIVATE ${ARG_LIBS})
  ostrel_moc(${program} ${ARG_SOURCES})
  if("ostrel_web" IN_LIST ARG_LIBS)
    ostrel_link_web(${program})
  endif()

  set(class ${ARG_CLASS})
  if(NOT class)
    list(GET ARG_SOURCES 0 first)
    get_filename_component(first ${first} ABSOLUTE)
    file(STRINGS ${first} registration REGEX "^OSTREL_(WEB_)?TEST_(GUILESS_)?(MAIN|ENTRY)\\(")
    list(GET registration 0 registration)
    string(REGEX REPLACE "^[A-Z_]+\\(([A-Za-z0-9_]+).*" "\\1" class "${registration}")
    if(NOT class)
      message(FATAL_ERROR "${first} registers no test class")
    endif()
  endif()

  set(lock)
  foreach(server dovecot cyrus smtpsink)
    if(server IN_LIST ARG_FIXTURES)
      set(ARG_FIXED_PORTS ON)
    endif()
  endforeach()
  if(ARG_FIXED_PORTS)
    set(lock ${OSTREL_SERVERS_LOCK})
  endif()
  add_test(NAME ${name} COMMAND ${lock} ${ARG_WRAPPER} $<TARGET_FILE:${program}> ${class})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # One bound for the whole test: a test function may take as long as CTest gives the test (Qt Test's
  # own bound of five minutes per function would end a long one on a slow machine first).
  math(EXPR function_timeout "${ARG_TIMEOUT} * 1000")
  set(env "QT_QPA_PLATFORM=offscreen" "OSTREL_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "QTEST_FUNCTION_TIMEOUT=${function_timeout}" ${ARG_ENV})
  # A skipped test function checked nothing: it fails the run.
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${env}"
                                          FAIL_REGULAR_EXPRESSION "(^|\n)SKIP +: ")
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
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# The servers' lock, for a command that uses the loopback servers' fixed ports.
set(OSTREL_SERVERS_LOCK sh ${PROJECT_SOURCE_DIR}/tests/fixtures/servers-lock.sh)

# What tests of web views (and of the program, which holds them) need: no sandbox when run as root in
# tests, the build tree's spelling dictionaries (the test programs are not beside them), and ASan's
# new/delete type check off, which the web engine's own build trips. Freed memory is filled as
# scripts/test fills it.
set(OSTREL_WEB_ENV QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_DICTIONARIES_PATH=${OSTREL_DICTIONARIES_DIR}
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:max_free_fill_size=4096:free_fill_byte=165:new_delete_type_mismatch=0)
