# Packs the sample game (content/sample) at build time. Run with cmake -P by the rule in
# SampleContent.cmake, with these variables:
#   SRC      content/sample
#   OUT      the output folder (build tree); receives:
#              stage/package/   the staged content source of the application package
#              stage/server/    the same with content/sample/update/ laid over it
#              package/         ashpack --layout content: what ashclient --package reads
#              server/          ashpack --layout server: the update server's folder
#   ASHPACK  the packer, PYTHON  a Python 3 interpreter, FONT  a font file or "" (no font bundle)
#   SETTINGS the settings file with the bundle cipher values

foreach(v SRC OUT ASHPACK PYTHON SETTINGS)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "PackSample.cmake: ${v} is not set")
  endif()
endforeach()

foreach(v SRC OUT ASHPACK SETTINGS)
  get_filename_component(${v} "${${v}}" ABSOLUTE)
endforeach()
set(stage ${OUT}/stage)
file(REMOVE_RECURSE ${stage} ${OUT}/package ${OUT}/server)
file(MAKE_DIRECTORY ${stage}/package)

# The package's source: bundles, scripts and the version line, plus the drawn pictures and
# sounds and the font.
file(COPY ${SRC}/bundles ${SRC}/lua ${SRC}/updateApk.txt DESTINATION ${stage}/package)
execute_process(COMMAND ${PYTHON} ${SRC}/tools/make_assets.py ${stage}/package RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "PackSample.cmake: make_assets.py failed (${rc})")
endif()
if(FONT AND EXISTS "${FONT}")
  # TrueType collections load like single fonts; the asset is named after the file: "simkai".
  file(COPY_FILE ${FONT} ${stage}/package/bundles/font/simkai/simkai.ttf)
else()
  message(STATUS "sample content: no font found; the font bundle is left out")
  file(REMOVE_RECURSE ${stage}/package/bundles/font/simkai)
endif()

# The update server's source: the package's, with the changed files of update/.
file(COPY ${stage}/package/ DESTINATION ${stage}/server)
# COPY_FILE always copies: file(COPY) would skip a changed file with the same time stamp.
file(GLOB_RECURSE overlay RELATIVE ${SRC}/update ${SRC}/update/*)
foreach(f IN LISTS overlay)
  get_filename_component(dir ${stage}/server/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${SRC}/update/${f} ${stage}/server/${f})
endforeach()

foreach(layout content server)
  if(layout STREQUAL "content")
    set(from ${stage}/package)
    set(to ${OUT}/package)
  else()
    set(from ${stage}/server)
    set(to ${OUT}/server)
  endif()
  execute_process(COMMAND ${ASHPACK} ${from} ${to} --layout ${layout} --settings ${SETTINGS} --quiet
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "PackSample.cmake: ashpack --layout ${layout} failed (${rc})")
  endif()
endforeach()
