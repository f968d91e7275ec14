add_library(VivevodBenchSupport STATIC support/GeneratedScript.cpp support/GeneratedScript.h)
target_include_directories(VivevodBenchSupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(VivevodBenchSupport PUBLIC VivevodCore)
# The least a Qt GUI process does (start on the offscreen platform, draw one line of text into an
# image, write it as a PNG), for whole-process benchmarks to print beside their own processes.
add_executable(bench_qtgui_floor renderkit/QtGuiFloor.cpp)
target_link_libraries(bench_qtgui_floor PRIVATE Qt6::Gui)
