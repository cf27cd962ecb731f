#include "ModuleUnderTest.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (argc > 1)
        kaldro5::moduletests::setModulePath (argv[1]);
    else if (const char* fromEnvironment = std::getenv ("KALDRO5_VST3"))
        kaldro5::moduletests::setModulePath (fromEnvironment);

    return RUN_ALL_TESTS();
}
