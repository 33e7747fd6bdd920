# The console's two sheets gather the pages of every subsystem.
target_link_libraries(tarv_app_pages PUBLIC tarv_status_pages tarv_modem_pages tarv_queues_pages
                                            tarv_messaging_pages tarv_sheet_state)
if(TARGET tarv_services)
  target_link_libraries(tarv_app_pages PUBLIC tarv_services)
endif()
