# kivora_stamp_version(target): after each link, stamps the target's file with
# the project's version information (an ELF ".note.package" note that the
# updater reads as a file's version resource; see scripts/stamp-version.sh).
find_program(KIVORA_OBJCOPY NAMES objcopy HINTS ${CMAKE_OBJCOPY})

function(kivora_stamp_version target)
  if(NOT KIVORA_OBJCOPY)
    message(WARNING "objcopy not found: ${target} carries no version information")
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env OBJCOPY=${KIVORA_OBJCOPY}
            ${CMAKE_SOURCE_DIR}/scripts/stamp-version.sh $<TARGET_FILE:${target}> ${PROJECT_VERSION}
            "productName=Kivora Updater"
            "fileVersion=${PROJECT_VERSION}"
            "companyName=${KIVORA_DEVELOPER_CREDIT}"
            "internalName=${target}"
            "legalCopyright=Copyright (c) ${KIVORA_DEVELOPER_YEAR} ${KIVORA_DEVELOPER_CREDIT}"
    COMMENT "Stamping version ${PROJECT_VERSION} into ${target}"
    VERBATIM)
endfunction()
