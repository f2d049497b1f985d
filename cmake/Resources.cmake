# Embeds the copier (UpdaterCopy) into the install floor: at build time its bytes
# become a generated source that defines kivora::EmbeddedCopier().
#
# Included by the project, this file sets up the generation; run as a script
# (cmake -DINPUT=file -DOUTPUT=source.cpp -P Resources.cmake) it writes the
# source.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED INPUT AND DEFINED OUTPUT)
  find_program(XXD xxd)
  if(XXD)
    execute_process(COMMAND ${XXD} -i INPUT_FILE ${INPUT} OUTPUT_VARIABLE bytes RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "xxd failed on ${INPUT}")
    endif()
  else()
    file(READ ${INPUT} hex HEX)
    string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
  endif()
  file(WRITE ${OUTPUT}.tmp
"// Generated from UpdaterCopy; do not edit.
#include <string_view>

namespace kivora {
namespace {
const unsigned char kCopier[] = {
${bytes}};
}  // namespace

std::string_view EmbeddedCopier() {
    return {reinterpret_cast<const char*>(kCopier), sizeof kCopier};
}

}  // namespace kivora
")
  file(RENAME ${OUTPUT}.tmp ${OUTPUT})
  return()
endif()

if(TARGET UpdaterCopy)
  set(_copier_cpp ${CMAKE_BINARY_DIR}/generated/CopierResource.cpp)
  add_custom_command(
    OUTPUT ${_copier_cpp}
    COMMAND ${CMAKE_COMMAND} -DINPUT=$<TARGET_FILE:UpdaterCopy> -DOUTPUT=${_copier_cpp}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS UpdaterCopy ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Embedding UpdaterCopy"
    VERBATIM)
  target_sources(kivora_install PRIVATE ${_copier_cpp})
  add_dependencies(kivora_install UpdaterCopy)
endif()
