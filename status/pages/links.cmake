# The "View" buttons open the queue windows.
target_link_libraries(tarv_status_pages PUBLIC tarv_queues_pages)
target_link_libraries(tarv_status_pages PUBLIC tarv_modem)
