# tarv_add_pages(<folder>): the Qt pages of one subsystem folder, built from the *.cpp files of the
# calling pages/ directory into tarv_<folder>_pages. A page includes "ui_<TEMPLATE>.h" and the
# template is found in resources/; the library links the folder's logic library when there is one,
# and <folder>/pages/links.cmake (optional) adds further links.
function(tarv_add_pages folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target tarv_${folder}_pages)
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON
                                             AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/resources)
  target_link_libraries(${target} PUBLIC tarv_ui)
  if(TARGET tarv_${folder})
    target_link_libraries(${target} PUBLIC tarv_${folder})
  endif()
  include(${CMAKE_CURRENT_SOURCE_DIR}/links.cmake OPTIONAL)
endfunction()
