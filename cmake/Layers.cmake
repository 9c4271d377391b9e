# One static library per layer of src/, in the order of the layers: each links only the layers
# below it. A layer's headers are reachable only through its own include root,
# <build>/layers/<layer>, which holds a link <layer> to src/<layer>; a layer sees only the roots
# of the layers it links, so including a header of a layer above it does not compile
# ("No such file or directory"). tests/layers checks that this holds.
set(HALVON_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)

# halvon_layer(NAME [FOLDER folder] [HEADERS_ONLY] [DEPENDS targets...])
#   NAME: the library is halvon_<NAME>; FOLDER: its sources under src/ (default: NAME).
#   HEADERS_ONLY: the root links the folder's headers one by one rather than the folder, for a
#   folder that also holds a sub-folder of a higher layer (ui/ and its Qt half ui/qt/).
function(halvon_layer name)
  cmake_parse_arguments(ARG "HEADERS_ONLY" "FOLDER" "DEPENDS;SOURCES" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${name})
  endif()
  set(folder ${PROJECT_SOURCE_DIR}/src/${ARG_FOLDER})
  set(root ${HALVON_LAYER_ROOTS}/${name})
  if(ARG_HEADERS_ONLY)
    file(MAKE_DIRECTORY ${root}/${ARG_FOLDER})
    file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
    foreach(header ${headers})
      get_filename_component(file ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${ARG_FOLDER}/${file} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${ARG_FOLDER} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${folder} ${root}/${ARG_FOLDER} SYMBOLIC)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  list(REMOVE_ITEM sources ${folder}/main.cpp)
  add_library(halvon_${name} STATIC ${sources} ${ARG_SOURCES})
  target_include_directories(halvon_${name} PUBLIC ${root})
  target_link_libraries(halvon_${name} PUBLIC ${ARG_DEPENDS})
endfunction()
