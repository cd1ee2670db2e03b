// One QApplication for all Qt suites, made by the toolkit the runner uses, before any test.
#include <gtest/gtest.h>

#include "qt_test_support.h"

namespace tessarin::qt_test {
namespace {
QtToolkit* toolkit = nullptr;
}
QtToolkit& Toolkit() { return *toolkit; }
}  // namespace tessarin::qt_test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Offscreen also when the listing runs at build time, where ctest's environment is not set.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    tessarin::QtToolkit toolkit(argc, argv);
    tessarin::qt_test::toolkit = &toolkit;
    return RUN_ALL_TESTS();
}
