/*
 * Checks the handle rules of the Presentation Manager calls: an anchor block is opened first, a
 * queue is created on it, and closing either makes its handle worthless. A second anchor block is
 * refused while one is open, so each test ends by closing its own and leaves room for the next.
 */
#include "os2api.h"

#include <gtest/gtest.h>

namespace {

TEST(PmwinTest, AChangeOpensAndClosesItsOwnHandles) {
    for (int change = 0; change < 2; ++change) {
        // The second round can only succeed if closing in the first one freed both places.
        HAB hab = WinInitialize(0);
        ASSERT_NE(hab, NULLHANDLE);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_NE(hmq, NULLHANDLE);
        EXPECT_NE(hmq, hab);
        EXPECT_EQ(WinDestroyMsgQueue(hmq), TRUE);
        EXPECT_EQ(WinTerminate(hab), TRUE);
    }
}

TEST(PmwinTest, HandlesThatAreNotOpenAreRefused) {
    EXPECT_EQ(WinCreateMsgQueue(NULLHANDLE, 0), NULLHANDLE);
    EXPECT_EQ(WinDestroyMsgQueue(NULLHANDLE), FALSE);
    EXPECT_EQ(WinTerminate(NULLHANDLE), FALSE);

    HAB oldHab = WinInitialize(0);
    HMQ oldHmq = WinCreateMsgQueue(oldHab, 0);
    EXPECT_EQ(WinDestroyMsgQueue(oldHmq), TRUE);
    EXPECT_EQ(WinDestroyMsgQueue(oldHmq), FALSE);
    // A closed queue's handle does not pass for an anchor block either, even while the real one,
    // oldHab, is still open.
    EXPECT_EQ(WinCreateMsgQueue(oldHmq, 0), NULLHANDLE);
    EXPECT_EQ(WinTerminate(oldHmq), FALSE);
    EXPECT_EQ(WinTerminate(oldHab), TRUE);
    EXPECT_EQ(WinTerminate(oldHab), FALSE);
    EXPECT_EQ(WinCreateMsgQueue(oldHab, 0), NULLHANDLE);

    // The next change's handles are new; the old ones stay refused.
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    EXPECT_NE(hab, oldHab);
    EXPECT_NE(hmq, oldHmq);
    EXPECT_EQ(WinDestroyMsgQueue(oldHmq), FALSE);
    EXPECT_EQ(WinTerminate(oldHab), FALSE);
    EXPECT_EQ(WinDestroyMsgQueue(hmq), TRUE);
    EXPECT_EQ(WinTerminate(hab), TRUE);
}

TEST(PmwinTest, OneAnchorBlockAndOneQueueAtATime) {
    HAB hab = WinInitialize(0);
    ASSERT_NE(hab, NULLHANDLE);
    EXPECT_EQ(WinInitialize(0), NULLHANDLE);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, NULLHANDLE);
    EXPECT_EQ(WinCreateMsgQueue(hab, 0), NULLHANDLE);
    EXPECT_EQ(WinDestroyMsgQueue(hmq), TRUE);
    EXPECT_EQ(WinTerminate(hab), TRUE);
}

TEST(PmwinTest, EndingTheAnchorBlockEndsItsQueue) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    EXPECT_EQ(WinTerminate(hab), TRUE);
    EXPECT_EQ(WinDestroyMsgQueue(hmq), FALSE);

    HAB next = WinInitialize(0);
    // As two queues at once are refused, this one shows that ending the first anchor block also
    // freed the queue's place.
    EXPECT_NE(WinCreateMsgQueue(next, 0), NULLHANDLE);
    EXPECT_EQ(WinTerminate(next), TRUE);
}

}  // namespace
