# The spelling dictionaries of the compose editors. The web engine reads its own form of dictionary
# (.bdic, one file a language, named after the language: "en-US.bdic"); Qt's qwebengine_convert_dict
# makes one from each Hunspell dictionary the system has. They are made once per build tree, beside the
# program's binary (built in src/), where the engine looks by itself; `cmake --install` puts them in the
# program's data folder (OSTREL_INSTALL_DATADIR), where the program points the engine. With no converter
# or no dictionary nothing is made and the program runs without spelling checks.
set(OSTREL_DICTIONARIES_DIR ${PROJECT_BINARY_DIR}/src/qtwebengine_dictionaries)

if(TARGET Qt6::qwebengine_convert_dict)
  set(convert_dict $<TARGET_FILE:Qt6::qwebengine_convert_dict>)
else()
  find_program(OSTREL_CONVERT_DICT qwebengine_convert_dict PATHS /usr/lib/qt6/libexec)
  set(convert_dict ${OSTREL_CONVERT_DICT})
endif()
# Looked at again at every build, so that a dictionary installed later is converted too.
file(GLOB hunspell_dictionaries CONFIGURE_DEPENDS /usr/share/hunspell/*.dic)

set(bdic_files)
if(convert_dict)
  foreach(dic ${hunspell_dictionaries})
    get_filename_component(stem ${dic} NAME_WLE)
    get_filename_component(folder ${dic} DIRECTORY)
    if(NOT EXISTS ${folder}/${stem}.aff)
      continue()
    endif()
    # Hunspell names a language en_US, the engine en-US.
    string(REPLACE "_" "-" language ${stem})
    set(bdic ${OSTREL_DICTIONARIES_DIR}/${language}.bdic)
    if(bdic IN_LIST bdic_files)
      continue()
    endif()
    add_custom_command(OUTPUT ${bdic}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${OSTREL_DICTIONARIES_DIR}
      COMMAND ${convert_dict} ${dic} ${bdic}
      DEPENDS ${dic} ${folder}/${stem}.aff
      COMMENT "Converting the spelling dictionary ${stem}"
      VERBATIM)
    list(APPEND bdic_files ${bdic})
  endforeach()
endif()

add_custom_target(ostrel_dictionaries ALL DEPENDS ${bdic_files})
if(bdic_files)
  install(FILES ${bdic_files} DESTINATION ${OSTREL_INSTALL_DATADIR}/qtwebengine_dictionaries)
else()
  message(STATUS "No spelling dictionaries: install hunspell-en-us and qt6-webengine-dev-tools "
                 "(scripts/install-deps.sh) for spelling checks in the compose editor")
endif()
