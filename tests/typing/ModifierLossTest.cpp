// Which GNOME versions deliver a key that IBus hands back with the modifiers of that later moment.
#include "typing/portal/ModifierLoss.h"

#include <gtest/gtest.h>

namespace quenlo {
namespace {

TEST(ModifierLoss, GnomeBefore49Point1LosesModifiers) {
    const struct {
        const char* version;
        bool loses;
    } cases[] = {
        {"43.9", true},  {"3.38.6", true}, {"48.4", true},  {"49.alpha", true}, {"49.rc", true}, {"49.0", true},
        {"49.1", false}, {"49.2", false},  {"50.0", false}, {"50.beta", false}, {"", true},      {"unknown", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellVersionLosesModifiers(QString::fromLatin1(c.version)), c.loses) << c.version;
}

} // namespace
} // namespace quenlo
