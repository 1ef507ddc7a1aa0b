// What a portal run says when no session is open: the desktop never allowed typing, or it closed the
// session that was open (asked for again by the next run); a session open again types as before.
#include "typing/portal/KeyDriverPortal.h"

#include <gtest/gtest.h>
#include <string>

namespace quenlo {
namespace {

struct SessionCase {
    const char* name;
    void (*make)(PortalHandle&);
    bool ok;
    const char* says;
};

const SessionCase kCases[] = {
    {"NeverOpened", [](PortalHandle&) {}, false, "has not allowed typing yet"},
    {"Open", [](PortalHandle& h) { h.Set(QStringLiteral("/session/1")); }, true, ""},
    {"ClosedByTheDesktop",
     [](PortalHandle& h) {
         h.Set(QStringLiteral("/session/1"));
         h.SetClosedByDesktop();
     },
     false, "the desktop closed its remote-typing session"},
    {"OpenAgainAfterAClose",
     [](PortalHandle& h) {
         h.SetClosedByDesktop();
         h.Set(QStringLiteral("/session/2"));
     },
     true, ""},
};

class PortalSessionState : public ::testing::TestWithParam<SessionCase> {};

TEST_P(PortalSessionState, ARunSaysWhyNothingWasTyped) {
    auto handle = std::make_shared<PortalHandle>();
    GetParam().make(*handle);
    KeyDriverPortal driver(handle, nullptr);
    const DriverResult result = driver.BeginRun(U"a");
    EXPECT_EQ(result.ok, GetParam().ok) << result.message;
    EXPECT_NE(result.message.find(GetParam().says), std::string::npos) << result.message;
    if (!result.ok) {
        EXPECT_NE(result.message.find("Nothing was typed"), std::string::npos) << result.message;
    }
    EXPECT_EQ(handle->ClosedByDesktop(), std::string(GetParam().name) == "ClosedByTheDesktop");
}

INSTANTIATE_TEST_SUITE_P(Portal, PortalSessionState, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SessionCase>& info) { return info.param.name; });

} // namespace
} // namespace quenlo
