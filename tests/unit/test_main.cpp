// The unit tests' main: the picture readers are installed as qrvrun installs
// them, so in-process picture loading works as in the runtime.
#include <gtest/gtest.h>

#include "picture/readers.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qrv::picture::installPictureReaders();
    return RUN_ALL_TESTS();
}
