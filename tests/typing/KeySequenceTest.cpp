#include "typing/KeySequence.h"

#include <gtest/gtest.h>

namespace quenlo {
namespace {

TEST(EncodeKeySequence, WritesReservedCharactersInBraces) {
    EXPECT_EQ(EncodeKeySequence(QStringLiteral("a{b}c")), QStringLiteral("a{{}b{}}c"));
}

} // namespace
} // namespace quenlo
