#include "base/win/safe_mode_util.h"

#include <gtest/gtest.h>

namespace base::win {

TEST(SafeModeUtilTest, SwitchingOnFailsAndOffSucceeds)
{
    EXPECT_FALSE(SafeModeUtil::setSafeMode(true));
    EXPECT_FALSE(SafeModeUtil::setSafeModeService(u"ravlin-host-service", true));
    // Twice over: nothing is left behind to undo.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(SafeModeUtil::setSafeMode(false));
        EXPECT_TRUE(SafeModeUtil::setSafeModeService(u"ravlin-host-service", false));
    }
}

} // namespace base::win
