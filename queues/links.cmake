# The test sender installs and starts the services through the service controller.
target_link_libraries(tarv_queues PUBLIC tarv_services)
