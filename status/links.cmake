# Modem error files are read through the queue files' reader; the system sources of the status
# page ask the service controller.
target_link_libraries(tarv_status PUBLIC tarv_queues)
if(TARGET tarv_services)
  target_link_libraries(tarv_status PUBLIC tarv_services)
endif()
