# The layers of src/, bottom up, and the rule between them: a file in src/NAME may include the
# headers of its own layer and of the layers below it (its dependencies and theirs), nothing
# else. The libraries are built from this table and the include check reads it, so the two
# cannot drift apart.
#
#   host -> driver -> scenes -> banks -> {gfx, xms, music} -> core -> rtl -> pc
#
# formats/ holds the data file's format constants and readers, header-only, shared with datagen.
set(KV_LAYERS pc rtl formats core gfx xms music banks scenes driver host)
set(KV_LAYER_DEPS_pc "")
set(KV_LAYER_DEPS_rtl pc)
set(KV_LAYER_DEPS_formats "")
set(KV_LAYER_DEPS_core rtl formats)
set(KV_LAYER_DEPS_gfx core)
set(KV_LAYER_DEPS_xms core)
set(KV_LAYER_DEPS_music core)
set(KV_LAYER_DEPS_banks gfx xms music)
set(KV_LAYER_DEPS_scenes banks)
set(KV_LAYER_DEPS_driver scenes)
set(KV_LAYER_DEPS_host driver)
# Only the front ends talk to the host's libraries.
set(KV_HOST_HEADERS_REGEX "^(SDL|SDL2/|libav|libsw|png\\.h|cairo|ft2build)")

# Every layer NAME reaches: itself and its dependencies, transitively, into KV_REACH_NAME.
function(kv_layer_reach name out)
  set(reach ${name})
  set(todo ${KV_LAYER_DEPS_${name}})
  while(todo)
    list(POP_FRONT todo dep)
    if(NOT dep IN_LIST reach)
      list(APPEND reach ${dep})
      list(APPEND todo ${KV_LAYER_DEPS_${dep}})
    endif()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# Checks every include of src/ against the table, and that datagen includes only its own
# folders, formats/ and the song player its music export renders with. Ends with an error that lists every include against the direction.
function(kv_check_layers root)
  set(bad)
  foreach(layer IN LISTS KV_LAYERS)
    kv_layer_reach(${layer} reach)
    file(GLOB_RECURSE files ${root}/src/${layer}/*.h ${root}/src/${layer}/*.cpp)
    foreach(f IN LISTS files)
      file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      file(RELATIVE_PATH rel ${root} ${f})
      foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*\"([^/\"]+)/[^\"]*\"")
          set(target ${CMAKE_MATCH_1})
          if(NOT target IN_LIST reach)
            string(REPLACE ";" ", " allowed "${reach}")
            list(APPEND bad "${rel}: ${line} (src/${layer} may include only ${allowed})")
          endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>" AND NOT layer STREQUAL "host")
          if(CMAKE_MATCH_1 MATCHES "${KV_HOST_HEADERS_REGEX}")
            list(APPEND bad "${rel}: ${line} (only src/host uses the host's libraries)")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()

  file(GLOB_RECURSE files ${root}/tools/datagen/*.h ${root}/tools/datagen/*.cpp)
  foreach(f IN LISTS files)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    file(RELATIVE_PATH rel ${root} ${f})
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]*\"([^/\"]+)/[^\"]*\"")
        if(NOT CMAKE_MATCH_1 STREQUAL "formats" AND NOT IS_DIRECTORY ${root}/tools/datagen/${CMAKE_MATCH_1}
           AND NOT line MATCHES "\"host/run/song_player\\.h\"")
          list(APPEND bad "${rel}: ${line} (datagen may include only its own folders, formats and host/run/song_player.h)")
        endif()
      endif()
    endforeach()
  endforeach()

  if(bad)
    list(LENGTH bad n)
    string(REPLACE ";" "\n  " listing "${bad}")
    message(FATAL_ERROR "${n} include(s) against the layer direction:\n  ${listing}")
  endif()
endfunction()
