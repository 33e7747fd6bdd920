# The "View" buttons of the 2-Way page open the received-message windows.
target_link_libraries(tarv_messaging_pages PUBLIC tarv_queues_pages)
