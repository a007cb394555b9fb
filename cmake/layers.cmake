# The layers of src/, bottom up, and the rule between them: a file in src/NAME may include the
# headers of its own layer and of the layers below it (its dependencies and theirs), nothing
# else. The libraries are built from this table and the include check reads it, so the two
# cannot drift apart.
#
#   host -> {host/sdl, host/video} -> host/run -> {driver, host/outputs -> host/picture}
#   driver -> scenes -> banks -> {gfx, xms, music} -> core -> rtl -> pc
#
# formats/ holds the data file's format constants and readers, header-only, shared with datagen.
# A layer's folder holds its subfolders too, unless one is a layer of its own (host/run in host).
set(KV_LAYERS pc rtl formats core gfx xms music banks scenes driver
    host/picture host/outputs host/run host/sdl host/video host)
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
set(KV_LAYER_DEPS_host/picture pc)
set(KV_LAYER_DEPS_host/outputs host/picture)
set(KV_LAYER_DEPS_host/run host/outputs driver)
set(KV_LAYER_DEPS_host/sdl host/run)
set(KV_LAYER_DEPS_host/video host/run)
set(KV_LAYER_DEPS_host host/sdl host/video)
# The libraries of the host's machine, each for the one layer that talks to it.
set(KV_HOST_HEADERS_REGEX "^(SDL|SDL2/|libav|libsw|png\\.h|cairo|ft2build)")
set(KV_LAYER_HEADERS_host/sdl "^(SDL|SDL2/)")
set(KV_LAYER_HEADERS_host/video "^(libav|libsw)")
set(KV_LAYER_HEADERS_host/outputs "^png\\.h")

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

# The layer a path below src/ (a file, or an include such as "host/run/run.h") belongs to, into
# OUT: the longest layer whose folder holds it, or "" for none.
function(kv_layer_of path out)
  set(best "")
  foreach(layer IN LISTS KV_LAYERS)
    string(LENGTH "${layer}" n)
    string(LENGTH "${best}" m)
    string(FIND "${path}" "${layer}/" at)
    if(at EQUAL 0 AND n GREATER m)
      set(best ${layer})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Checks every include of src/ against the table, and that datagen includes only its own
# folders, formats/ and the song player its music export renders with. Ends with an error that lists every include against the direction.
function(kv_check_layers root)
  set(bad)
  file(GLOB_RECURSE files ${root}/src/*.h ${root}/src/*.cpp)
  foreach(f IN LISTS files)
    file(RELATIVE_PATH rel ${root}/src ${f})
    kv_layer_of("${rel}" layer)
    if(NOT layer)
      continue()
    endif()
    kv_layer_reach(${layer} reach)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+/[^\"]*)\"")
        kv_layer_of("${CMAKE_MATCH_1}" target)
        if(target AND NOT target IN_LIST reach)
          string(REPLACE ";" ", " allowed "${reach}")
          list(APPEND bad "src/${rel}: ${line} (src/${layer} may include only ${allowed})")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        set(header ${CMAKE_MATCH_1})
        if(header MATCHES "${KV_HOST_HEADERS_REGEX}")
          set(own "${KV_LAYER_HEADERS_${layer}}")
          if(NOT own OR NOT header MATCHES "${own}")
            list(APPEND bad "src/${rel}: ${line} (the host's libraries: SDL in src/host/sdl, FFmpeg's in src/host/video, libpng in src/host/outputs)")
          endif()
        endif()
      endif()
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
