# The loading overlay and toast messages every window uses; a library of its own so the windows and
# their tests can link it before the main program's target exists.
add_library(app_loading STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Loading.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoadingPanel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoadingOverlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoadingToast.cpp)
set_target_properties(app_loading PROPERTIES AUTOMOC ON)
target_include_directories(app_loading PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_loading PUBLIC Qt6::Widgets)
