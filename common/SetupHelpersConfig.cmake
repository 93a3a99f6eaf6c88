# find_package(SetupHelpers): the target SetupHelpers::setuphelpers, with its header folder and
# the system libraries it links.
include(${CMAKE_CURRENT_LIST_DIR}/SetupHelpersTargets.cmake)
