# The libraries the tests and the benchmarks build against and playing does
# not need (`scripts/install-deps --tests` installs them): each Debian
# package with a header, and box2d's with its library, that shows it is
# installed.
set(RAVLIN_TEST_PACKAGE_HEADERS
  "libglm-dev:glm/glm.hpp"
  "libbox2d-dev:box2d/box2d.h"
  "libboost-graph-dev:boost/graph/adjacency_list.hpp"
  "libstb-dev:stb/stb_image.h"
  "libgtest-dev:gtest/gtest.h"
  "libgmock-dev:gmock/gmock.h"
  "libbenchmark-dev:benchmark/benchmark.h")

# ravlin_missing_test_packages(out): the packages of that list not found.
# What is not found is looked for again at the next configure.
function(ravlin_missing_test_packages out)
  set(missing)
  foreach(entry ${RAVLIN_TEST_PACKAGE_HEADERS})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 package)
    list(GET parts 1 header)
    string(MAKE_C_IDENTIFIER "RAVLIN_HEADER_${header}" found)
    find_path(${found} ${header})
    mark_as_advanced(${found})
    if(NOT ${found})
      list(APPEND missing ${package})
    endif()
  endforeach()
  find_library(RAVLIN_BOX2D_LIBRARY box2d)
  mark_as_advanced(RAVLIN_BOX2D_LIBRARY)
  if(NOT RAVLIN_BOX2D_LIBRARY)
    list(APPEND missing libbox2d-dev)
  endif()
  list(REMOVE_DUPLICATES missing)
  set(${out} ${missing} PARENT_SCOPE)
endfunction()
