#include "TestUtil.h"

#include <gtest/gtest.h>

TEST(Qbtool, UnknownCommandFailsWithUsage)
{
    auto r = qbtest::run(qbtest::qbtool() + " no-such-command 2>/dev/null");
    EXPECT_EQ(r.exitCode, 2);
    auto v = qbtest::run(qbtest::qbtool() + " version");
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, "qbtool 0.1.0\n");
}
