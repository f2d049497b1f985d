/*
 * Checks that a buffer of zero, one or 3 MiB bytes starts zeroed at both ends, and that moving it
 * hands over size and content.
 */
#include "platform/LargeBuffer.h"

#include <gtest/gtest.h>

#include <utility>

namespace kivora {
namespace {

TEST(LargeBufferTest, HoldsItsSizeInZerosAndMovesOwnership) {
    for (const size_t size : {size_t{0}, size_t{1}, size_t{3} << 20}) {
        SCOPED_TRACE(size);
        LargeBuffer buffer(size);
        ASSERT_TRUE(buffer.Valid());
        ASSERT_EQ(buffer.Size(), size);
        // An empty buffer has no byte to look at, and size - 1 would wrap around.
        if (size > 0) {
            EXPECT_EQ(buffer.Data()[0], 0);
            EXPECT_EQ(buffer.Data()[size - 1], 0);
            buffer.Data()[size - 1] = 'k';
        }
        LargeBuffer moved(std::move(buffer));
        ASSERT_EQ(moved.Size(), size);
        if (size > 0) {
            EXPECT_EQ(moved.Data()[size - 1], 'k');
        }
        moved = LargeBuffer(16);
        EXPECT_EQ(moved.Size(), 16u);
    }
}

}  // namespace
}  // namespace kivora
