# The system sources of the status page ask the service controller.
if(TARGET tarv_services)
  target_link_libraries(tarv_status PUBLIC tarv_services)
endif()
