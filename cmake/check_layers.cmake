cmake_minimum_required(VERSION 3.25)
# cmake -DKV_ROOT=<source tree> -P check_layers.cmake: the include check of layers.cmake on its own.
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
kv_check_layers(${KV_ROOT})
