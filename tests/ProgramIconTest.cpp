// The window's icon is the one the installation puts into the desktop's icon theme.
#include "uControls.h"

#include <QIcon>
#include <QImage>
#include <gtest/gtest.h>

TEST(ProgramIconTest, WindowIconIsTheInstalledIcon) {
    for (int size : {16, 32, 48, 128}) {
        const QImage installed(QStringLiteral(LARDERLY_TEST_DATA "/../../icons/hicolor/%1x%1/apps/larderly.png").arg(size));
        ASSERT_FALSE(installed.isNull()) << size;
        const QImage shown = ProgramIcon().pixmap(size, size).toImage().convertToFormat(installed.format());
        EXPECT_EQ(shown, installed) << size;
    }
}
