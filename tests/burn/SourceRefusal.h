// How the image tests judge a write whose source may have changed: written
// whole when nothing is to be said, else failed as a source fault whose text
// names the file and says what happened to it.
#pragma once
#include "burn/BurnProject.h"

#include <gtest/gtest.h>

#include <string>

inline void expectWrittenOrRefused(const burn::BurnProject &p, bool ok, const std::string &file, const char *mustSay)
{
    if (!*mustSay) {
        EXPECT_TRUE(ok) << p.lastErrorText();
        return;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(p.lastError(), burn::kErrSource);
    EXPECT_NE(p.lastErrorText().find(file), std::string::npos) << p.lastErrorText();
    EXPECT_NE(p.lastErrorText().find(mustSay), std::string::npos) << p.lastErrorText();
}
