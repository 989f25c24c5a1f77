# `stage`: the staging folder build/stage/ that Setup installs from: the
# Vollmark program, its help document, Setup itself and the Setup.dat that
# lists them. Setup empties it of what it installs, so every build of this
# target assembles it afresh.
set(TW_STAGE_DIR "${CMAKE_BINARY_DIR}/stage")
set(TW_HELP_DOCUMENT "${PROJECT_SOURCE_DIR}/app/help/${VOLLMARK_PRODUCT}-Help.htm")
# The product's icon: the menu entries show the drawing, and the program can
# load the picture as its window and tray icon without an image plugin (both
# lie beside the program once installed).
set(TW_ICON "${PROJECT_SOURCE_DIR}/resources/${VOLLMARK_PRODUCT}.svg")
set(TW_ICON_PICTURE "${PROJECT_SOURCE_DIR}/resources/${VOLLMARK_PRODUCT}.png")
set(TW_STAGE_COMMANDS
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${TW_STAGE_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${TW_STAGE_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:Vollmark>" "$<TARGET_FILE:Setup>" "${TW_HELP_DOCUMENT}"
          "${TW_ICON}" "${TW_ICON_PICTURE}"
          "${TW_STAGE_DIR}/")
# The debugging sections stay in the build tree; installed programs do without.
if(CMAKE_STRIP)
  list(APPEND TW_STAGE_COMMANDS
    COMMAND "${CMAKE_STRIP}" --strip-debug "${TW_STAGE_DIR}/$<TARGET_FILE_NAME:Vollmark>"
            "${TW_STAGE_DIR}/$<TARGET_FILE_NAME:Setup>")
endif()
add_custom_target(stage
  ${TW_STAGE_COMMANDS}
  COMMAND "${CMAKE_COMMAND}" -DSTAGE_DIR=${TW_STAGE_DIR}
          -DTEMPLATE=${CMAKE_CURRENT_SOURCE_DIR}/stage/Setup.dat.in -DVERSION=${PROJECT_VERSION}
          -P "${CMAKE_CURRENT_SOURCE_DIR}/stage/MakeSetupDat.cmake"
  DEPENDS "${TW_HELP_DOCUMENT}" "${TW_ICON}" "${TW_ICON_PICTURE}" "${CMAKE_CURRENT_SOURCE_DIR}/stage/Setup.dat.in"
  COMMENT "Assembling the staging folder ${TW_STAGE_DIR}"
  VERBATIM)
add_dependencies(stage Vollmark Setup)
