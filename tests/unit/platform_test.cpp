// The platform layer's file identity.
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

TEST(FileIdentity, SameOnlyWhenDeviceAndInodeAgree)
{
    // Inode numbers are only unique within one file system: two files on
    // different devices may share one.
    struct Case {
        platform::FileIdentity a;
        platform::FileIdentity b;
        bool same;
    };
    const Case cases[] = {
        {{7, 42}, {7, 42}, true},
        {{7, 42}, {8, 42}, false},
        {{7, 42}, {7, 43}, false},
        {{7, 42}, {42, 7}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::same_file(c.a, c.b), c.same)
            << c.a.device << ":" << c.a.inode << " vs " << c.b.device << ":" << c.b.inode;
    }
}

} // namespace
