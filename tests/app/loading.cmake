find_package(Qt6 REQUIRED COMPONENTS Test)
tarvelin_add_tests(app_loading_tests GUI LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoadingTest.cpp
    LIBS app_loading Qt6::Test)
