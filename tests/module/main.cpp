/*
 * Lets GoogleTest take its own flags out of the arguments, then fixes the bundle path before the
 * tests run.
 */
#include "ModuleUnderTest.h"

#include <kaldro5/hosting/BuiltBundle.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (argc > 1)
        kaldro5::moduletests::setModulePath (argv[1]);
    else
        kaldro5::moduletests::setModulePath (kaldro5::hosting::builtBundlePath());

    return RUN_ALL_TESTS();
}
