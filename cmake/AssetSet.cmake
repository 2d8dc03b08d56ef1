# The embedded asset set: the pages configured with the update host and page key, the
# overlay page as the build inlines it, the icon and the Lora faces from node_modules, every
# file brotli-compressed into a generated source.
#
#   vb_asset_set(UI_DIR OUT_CPP EMBED)
#
# UI_DIR gets the files; its beacon-app.html is the output of a custom command of the caller.
# EMBED is the vb_embed tool's target.
function(vb_asset_set ui_dir out_cpp embed)
  set(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..)
  set(font_dir ${source}/node_modules/@fontsource/lora/files)
  set(files)
  foreach(f beacon.html settings.html settings-app.html hot.js)
    configure_file(${source}/ui/${f} ${ui_dir}/${f} @ONLY)
    list(APPEND files ${ui_dir}/${f})
  endforeach()
  list(APPEND files ${ui_dir}/beacon-app.html)
  configure_file(${source}/ui/icon.png ${ui_dir}/icon.png COPYONLY)
  list(APPEND files ${ui_dir}/icon.png)
  foreach(font lora-latin-600-normal.woff2 lora-cyrillic-600-normal.woff2)
    if(NOT EXISTS ${font_dir}/${font})
      message(FATAL_ERROR "${font} missing: run 'npm ci' first (scripts/install-deps.sh)")
    endif()
    configure_file(${font_dir}/${font} ${ui_dir}/fonts/${font} COPYONLY)
    list(APPEND files ${ui_dir}/fonts/${font})
  endforeach()
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND ${embed} ${ui_dir} ${out_cpp} ${files}
    DEPENDS ${embed} ${files}
    COMMENT "Compressing the asset set")
endfunction()
