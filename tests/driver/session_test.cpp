// The driver session through the built library: the opening, the relay, the forwarding exports, the unload.
#include "driver_fixture.h"

namespace {

using kt_test::Calls;
using kt_test::opening_calls;
using kt_test::same_calls;
using kt_test::shift_key_call;
using kt_test::take_log;

class Session : public kt_test::DriverTest {};

Calls operator+(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Session, FirstInitMakesTheWholeOpeningInOrder) {
    use(kt_test::full_scenario());
    auto& d = load();
    EXPECT_EQ(d.Init(0x77), 1);
    EXPECT_TRUE(same_calls(opening_calls(0x1234, 0x77, 0) + Calls{shift_key_call()}, take_log()));
    unload();
    EXPECT_TRUE(same_calls({"KEYLINE.ResetKeyEvent()", "KEYSYNTH.Close(1234)", "MODREG.UnRegisterDLL(DRVCONF.DLL)",
                            "MODREG.UnRegisterDLL(KEYSYNTH.DLL)", "MODREG.UnRegisterDLL(KEYLINE.DLL)"},
                           take_log()));
}

}  // namespace
