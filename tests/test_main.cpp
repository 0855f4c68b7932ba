// Test entry: a real application object on Qt's offscreen platform, scripted dialogs installed.
#include "dialogs/Dialogs.h"
#include "TestSupport.h"
#include "web/TWebBrowser.h"
#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// In an AddressSanitizer build: the browser engine and the system libraries it loads keep some
// allocations for the life of the process. They are not ours and cannot be freed from here.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libudev.so\n"
           "leak:libfontconfig.so\n";
}
// The browser engine's library frees some of its own objects with a size that differs from the one they
// were made with (its allocator allows it); AddressSanitizer would stop every test that shows a page.
extern "C" const char *__asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TWebBrowser::PrepareEngine(); // before the application object
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    app.setApplicationName("Larderly");
    return RUN_ALL_TESTS();
}
