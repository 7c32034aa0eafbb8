# The sample game's packaged content and update-server folder, built by ashpack from
# content/sample (target sample_content, part of "all"). Outputs, below ${ASH_SAMPLE_DIR}:
#   package/   the application's package content (ashclient --package)
#   server/    the update server's folder: serve it and give its URL to ashclient --update-url
#   stage/     the staged sources of both (for tests that pack variants)
# See docs/sample.md.

find_package(Python3 COMPONENTS Interpreter REQUIRED)

set(ASH_SAMPLE_DIR ${PROJECT_BINARY_DIR}/sample)
set(ASH_SAMPLE_SOURCE ${PROJECT_SOURCE_DIR}/content/sample)
set(ASH_SAMPLE_SETTINGS ${PROJECT_SOURCE_DIR}/content/settings/ashclient.ini)

# The font of the loading screen ("simkai.cask3d"): a Chinese font from fonts-wqy-microhei, else
# DejaVu Sans from fonts-dejavu-core, else none (the client then logs that it has no font).
find_file(ASH_SAMPLE_FONT NAMES wqy-microhei.ttc DejaVuSans.ttf
          PATHS /usr/share/fonts/truetype/wqy /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
if(NOT ASH_SAMPLE_FONT)
  set(ASH_SAMPLE_FONT "")
endif()

file(GLOB_RECURSE ash_sample_inputs CONFIGURE_DEPENDS ${ASH_SAMPLE_SOURCE}/*)
add_custom_command(
  OUTPUT ${ASH_SAMPLE_DIR}/package/files.txt ${ASH_SAMPLE_DIR}/server/Android/AssetBundles_2022_64/files.txt
  COMMAND ${CMAKE_COMMAND} -DSRC=${ASH_SAMPLE_SOURCE} -DOUT=${ASH_SAMPLE_DIR} -DASHPACK=$<TARGET_FILE:ashpack>
          -DPYTHON=${Python3_EXECUTABLE} -DFONT=${ASH_SAMPLE_FONT} -DSETTINGS=${ASH_SAMPLE_SETTINGS}
          -P ${PROJECT_SOURCE_DIR}/cmake/PackSample.cmake
  DEPENDS ashpack ${ash_sample_inputs} ${PROJECT_SOURCE_DIR}/cmake/PackSample.cmake ${ASH_SAMPLE_SETTINGS}
  COMMENT "Packing the sample game (content/sample)"
  VERBATIM)
add_custom_target(sample_content ALL
  DEPENDS ${ASH_SAMPLE_DIR}/package/files.txt ${ASH_SAMPLE_DIR}/server/Android/AssetBundles_2022_64/files.txt)
