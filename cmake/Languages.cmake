# The shipped language files: lang/translations/<name>.xml (UTF-8, kept
# readable in the repository) become ${CMAKE_BINARY_DIR}/lng/<name>.xml in
# UTF-16LE with the FF FE byte-order mark, the form the updater reads first.
#
# Included by the project, this file sets up the target kivora_languages and
# the install rule; run as a script (cmake -DINPUT=source.xml -DOUTPUT=file.xml
# -P Languages.cmake) it converts one file.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED INPUT AND DEFINED OUTPUT)
  find_program(ICONV iconv REQUIRED)
  get_filename_component(_dir ${OUTPUT} DIRECTORY)
  file(MAKE_DIRECTORY ${_dir})
  # The mark is U+FEFF run through the same conversion as the text, so no
  # raw bytes have to pass through a CMake string.
  string(ASCII 239 187 191 _utf8_mark)
  file(WRITE ${OUTPUT}.mark "${_utf8_mark}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E cat ${OUTPUT}.mark ${INPUT}
    COMMAND ${ICONV} -f UTF-8 -t UTF-16LE
    OUTPUT_FILE ${OUTPUT}.tmp
    RESULTS_VARIABLE _results)
  file(REMOVE ${OUTPUT}.mark)
  foreach(_rc ${_results})
    if(NOT _rc EQUAL 0)
      file(REMOVE ${OUTPUT}.tmp)
      message(FATAL_ERROR "${INPUT} is not valid UTF-8")
    endif()
  endforeach()
  file(RENAME ${OUTPUT}.tmp ${OUTPUT})
  return()
endif()

file(GLOB _language_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/lang/translations/*.xml)
set(_language_files)
foreach(_source ${_language_sources})
  get_filename_component(_name ${_source} NAME)
  set(_output ${CMAKE_BINARY_DIR}/lng/${_name})
  add_custom_command(
    OUTPUT ${_output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${_source} -DOUTPUT=${_output} -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${_source} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Language file lng/${_name}"
    VERBATIM)
  list(APPEND _language_files ${_output})
endforeach()
add_custom_target(kivora_languages ALL DEPENDS ${_language_files})

# Vendors copy lng/ beside the updater (the updater folder); the installed
# copy is the place to take it from.
include(GNUInstallDirs)
install(DIRECTORY ${CMAKE_BINARY_DIR}/lng DESTINATION ${CMAKE_INSTALL_DATADIR}/kivora-updater)
