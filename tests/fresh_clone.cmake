# Clones the repository's committed state into an empty folder and runs the
# tests that read test data against the clone's copy of it.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${GIT} clone --quiet --no-hardlinks ${SOURCE} ${WORK}/repo RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "git clone of ${SOURCE} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env QRV_TESTDATA=${WORK}/repo/tests/data
  ${EMULATOR} ${TESTS} --gtest_filter=Bmp.*:Jpeg.*:PictureBench.* RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "picture tests fail on a fresh clone:\n${out}")
endif()
if(NOT out MATCHES "PASSED  \\] [1-9]")
  message(FATAL_ERROR "no picture test ran on the fresh clone:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
