// The shared window tests on the headless toolkit, which has no widgets to look at.
#include <memory>

#include "app/headless/headless_session.h"
#include "support/form_session_test.h"

namespace tessarin::test {
namespace {

SessionFactory Headless() {
    SessionFactory factory;
    factory.toolkit = "Headless";
    factory.make = [](SystemLookup lookup) { return std::make_unique<HeadlessSession>(lookup); };
    // It tells only whether both buttons are enabled; frmMain sets them together.
    factory.buttons = [](const FormSession& session) {
        const bool enabled = static_cast<const HeadlessSession&>(session).ButtonsEnabled();
        return ButtonStates{enabled, enabled};
    };
    return factory;
}

INSTANTIATE_TEST_SUITE_P(Toolkit, FormSessionTest, testing::Values(Headless()), ToolkitName);

}  // namespace
}  // namespace tessarin::test
