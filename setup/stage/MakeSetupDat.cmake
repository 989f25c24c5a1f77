# Writes Setup.dat into the staging folder from its template, with the
# product version and the bytes the installed files take (the staged files,
# which include Setup itself). Run with -DSTAGE_DIR, -DTEMPLATE and -DVERSION.
file(GLOB staged LIST_DIRECTORIES false "${STAGE_DIR}/*")
set(LOCAL_BYTES 0)
foreach(f IN LISTS staged)
  file(SIZE "${f}" size)
  math(EXPR LOCAL_BYTES "${LOCAL_BYTES} + ${size}")
endforeach()
configure_file("${TEMPLATE}" "${STAGE_DIR}/Setup.dat" @ONLY NEWLINE_STYLE CRLF)
