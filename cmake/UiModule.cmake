# Embeds the user-interface module into kivoraupdater: a generated source
# pulls the module's bytes in with the assembler's .incbin and defines
# kivora::EmbeddedUiModule(). Without the user interface the image is empty.
set(_ui_cpp ${CMAKE_BINARY_DIR}/generated/UiModuleImage.cpp)
if(TARGET kivora_ui)
  set_target_properties(kivora_ui PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # The embedded copy carries no debug information: the updater copies the
  # module into memory at every windowed start, and the debug sections are
  # twenty times the code. kivoraupdater-ui.so beside it keeps them.
  set(_ui_file ${CMAKE_BINARY_DIR}/kivoraupdater-ui.embedded.so)
  add_custom_command(OUTPUT ${_ui_file}
    COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:kivora_ui> ${_ui_file}
    DEPENDS kivora_ui
    COMMENT "Stripping the user-interface module for embedding")
  add_custom_target(kivora_ui_embedded DEPENDS ${_ui_file})
  file(WRITE ${_ui_cpp}.in "// Generated; do not edit.
#include <cstddef>
#include <string_view>

__asm__(\".section .rodata\\n\"
        \".balign 16\\n\"
        \".globl kivora_ui_image_begin\\n\"
        \".hidden kivora_ui_image_begin\\n\"
        \"kivora_ui_image_begin:\\n\"
        \".incbin \\\"${_ui_file}\\\"\\n\"
        \".globl kivora_ui_image_end\\n\"
        \".hidden kivora_ui_image_end\\n\"
        \"kivora_ui_image_end:\\n\"
        \".previous\\n\");

extern \"C\" const char kivora_ui_image_begin[];
extern \"C\" const char kivora_ui_image_end[];

namespace kivora {

std::string_view EmbeddedUiModule() {
    return {kivora_ui_image_begin,
            static_cast<std::size_t>(kivora_ui_image_end - kivora_ui_image_begin)};
}

}  // namespace kivora
")
  set_source_files_properties(${_ui_cpp} PROPERTIES OBJECT_DEPENDS ${_ui_file})
  # A compiler cache sees the source, not the module the assembler pulls in,
  # and would hand back an object with an older module inside.
  set_target_properties(kivoraupdater PROPERTIES CXX_COMPILER_LAUNCHER "")
  add_dependencies(kivoraupdater kivora_ui_embedded)
else()
  file(WRITE ${_ui_cpp}.in "// Generated; do not edit.
#include <string_view>

namespace kivora {

std::string_view EmbeddedUiModule() {
    return {};
}

}  // namespace kivora
")
endif()
configure_file(${_ui_cpp}.in ${_ui_cpp} COPYONLY)
target_sources(kivoraupdater PRIVATE ${_ui_cpp})
