// The unit tests' main: the layers are joined and the picture readers
// installed as qrvrun does, so in-process runs work as in the runtime.
#include <gtest/gtest.h>

#include "host/host.h"
#include "services/picture/readers.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qrv::installRuntimeHooks();
    qrv::picture::installPictureReaders();
    return RUN_ALL_TESTS();
}
