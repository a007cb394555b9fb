# The layers of src/, bottom up, and the rule between them: a file in src/NAME may include the
# headers of its own layer and of the layers below it (its dependencies and theirs), nothing
# else. The libraries are built from this table and the include check reads it, so the two
# cannot drift apart.
#
#   host -> {host/sdl, host/video} -> host/run -> {driver, host/outputs -> host/picture}
#   driver -> scenes -> banks -> {gfx, xms, music} -> core -> rtl -> pc
#   player -> {gfx, music}: the song alone, for the generator's music export
#
# formats/ holds the data file's format constants and readers (the checker), shared with datagen.
# A layer's folder holds its subfolders too, unless one is a layer of its own (host/run in host).
set(KV_LAYERS pc rtl formats core gfx xms music player banks scenes driver
    host/picture host/outputs host/run host/sdl host/video host)
set(KV_LAYER_DEPS_pc "")
set(KV_LAYER_DEPS_rtl pc)
set(KV_LAYER_DEPS_formats "")
set(KV_LAYER_DEPS_core rtl formats)
set(KV_LAYER_DEPS_gfx core)
set(KV_LAYER_DEPS_xms core)
set(KV_LAYER_DEPS_music core)
set(KV_LAYER_DEPS_player gfx music)
set(KV_LAYER_DEPS_banks gfx xms music)
set(KV_LAYER_DEPS_scenes banks)
set(KV_LAYER_DEPS_driver scenes)
set(KV_LAYER_DEPS_host/picture pc)
set(KV_LAYER_DEPS_host/outputs host/picture)
set(KV_LAYER_DEPS_host/run host/outputs driver)
set(KV_LAYER_DEPS_host/sdl host/run)
set(KV_LAYER_DEPS_host/video host/run)
set(KV_LAYER_DEPS_host host/sdl host/video)
# The host machine's libraries, each for the one layer that talks to it.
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

# The trees outside src/ that build on the layers, and the layers each may include (with all they
# reach). Beyond those they include their own files and the generator's (the harnesses of its
# checker and export, the page's file check).
set(KV_OUTER_TREES web fuzz bench)
set(KV_OUTER_DEPS_web host/run)
set(KV_OUTER_DEPS_fuzz host)
set(KV_OUTER_DEPS_bench host)

# The layer of a path below src/ (a file, or an include): the longest layer whose folder holds
# it, or "" when none does.
function(kv_layer_of path out)
  set(found "")
  set(found_length 0)
  foreach(layer IN LISTS KV_LAYERS)
    string(LENGTH "${layer}/" n)
    string(SUBSTRING "${path}" 0 ${n} head)
    if(head STREQUAL "${layer}/" AND n GREATER found_length)
      set(found ${layer})
      set(found_length ${n})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The project include of a line, quoted or angled, into OUT: its path when it names a file in a
# folder of src/ (by the folder, whether or not the file is there), else "". A path that a file in
# one of the further arguments' folders answers first (the including tree's own) is not one.
function(kv_project_include root line out)
  set(${out} "" PARENT_SCOPE)
  if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
    return()
  endif()
  set(path ${CMAKE_MATCH_1})
  if(NOT path MATCHES "^([^/]+)/")
    return()
  endif()
  if(NOT IS_DIRECTORY ${root}/src/${CMAKE_MATCH_1})
    return()
  endif()
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${dir}/${path})
      return()
    endif()
  endforeach()
  set(${out} ${path} PARENT_SCOPE)
endfunction()

# Whether an include of PATH is allowed from a file that reaches the layers REACH; the reason into
# BAD when not.
function(kv_check_reach path reach who bad)
  kv_layer_of(${path} target)
  set(${bad} "" PARENT_SCOPE)
  if(NOT target OR NOT target IN_LIST reach)
    string(REPLACE ";" ", " allowed "${reach}")
    set(${bad} "${who} may include only ${allowed}" PARENT_SCOPE)
  endif()
endfunction()

# Checks every include of src/, quoted or angled, against the table; those of the trees outside
# it against the layers they build on; and that datagen includes only its own folders, formats/
# and the song player its music export renders with. Ends with an error that lists every include
# against the direction.
function(kv_check_layers root)
  set(bad)
  file(GLOB_RECURSE files ${root}/src/*.h ${root}/src/*.cpp)
  foreach(f IN LISTS files)
    file(RELATIVE_PATH rel ${root} ${f})
    string(REGEX REPLACE "^src/" "" in_src ${rel})
    kv_layer_of(${in_src} layer)
    if(NOT layer)
      continue()
    endif()
    kv_layer_reach(${layer} reach)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      kv_project_include(${root} "${line}" path)
      if(path)
        kv_check_reach(${path} "${reach}" "src/${layer}" why)
        if(why)
          list(APPEND bad "${rel}: ${line} (${why})")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        set(header ${CMAKE_MATCH_1})
        set(own "${KV_LAYER_HEADERS_${layer}}")
        if(header MATCHES "${KV_HOST_HEADERS_REGEX}" AND (NOT own OR NOT header MATCHES "${own}"))
          list(APPEND bad "${rel}: ${line} (SDL is for src/host/sdl, FFmpeg's libraries for src/host/video, libpng for src/host/outputs)")
        endif()
      endif()
    endforeach()
  endforeach()

  foreach(tree IN LISTS KV_OUTER_TREES)
    set(reach)
    foreach(dep IN LISTS KV_OUTER_DEPS_${tree})
      kv_layer_reach(${dep} dep_reach)
      list(APPEND reach ${dep_reach})
    endforeach()
    list(REMOVE_DUPLICATES reach)
    file(GLOB_RECURSE files ${root}/${tree}/*.h ${root}/${tree}/*.cpp)
    foreach(f IN LISTS files)
      file(RELATIVE_PATH rel ${root} ${f})
      get_filename_component(dir ${f} DIRECTORY)
      file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line IN LISTS lines)
        kv_project_include(${root} "${line}" path ${dir} ${root}/tools/datagen)
        if(path)
          kv_check_reach(${path} "${reach}" "${tree}/" why)
          if(why)
            list(APPEND bad "${rel}: ${line} (${why})")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()

  file(GLOB_RECURSE files ${root}/tools/datagen/*.h ${root}/tools/datagen/*.cpp)
  foreach(f IN LISTS files)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    file(RELATIVE_PATH rel ${root} ${f})
    foreach(line IN LISTS lines)
      kv_project_include(${root} "${line}" path ${root}/tools/datagen)
      if(path AND NOT path MATCHES "^formats/" AND NOT path STREQUAL "player/song_player.h")
        list(APPEND bad "${rel}: ${line} (datagen may include only its own folders, formats and player/song_player.h)")
      endif()
    endforeach()
  endforeach()

  if(bad)
    list(LENGTH bad n)
    string(REPLACE ";" "\n  " listing "${bad}")
    message(FATAL_ERROR "${n} include(s) against the layer direction:\n  ${listing}")
  endif()
endfunction()
