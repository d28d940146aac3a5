/*
 * Runs the tests after headless::Install, with GoogleTest's own arguments already taken out of
 * argv.
 */
#include <gtest/gtest.h>

#include "platform/headless/Headless.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    headless::Install();
    return RUN_ALL_TESTS();
}
