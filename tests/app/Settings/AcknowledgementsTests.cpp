#include "app/Settings/Acknowledgements.hpp"

#include <gtest/gtest.h>

#include "TestSupport.hpp"

namespace korvanta::app {
namespace {

TEST(Acknowledgements, ReadsTheWholeFileEachTimeAndNothingThatIsNotUTF8) {
    test::TempDir dir;
    const auto path = dir / "notices.txt";
    const QString source = QString::fromStdString(path.string());
    Acknowledgements notices;
    notices.setSource(source);

    EXPECT_EQ(Acknowledgements::read(source), std::nullopt) << "missing";
    EXPECT_EQ(notices.notices(), "");

    test::writeFile(path, "Qt \xC2\xA9 The Qt Company\nzlib\n");
    EXPECT_EQ(notices.notices(), QString::fromUtf8("Qt \u00A9 The Qt Company\nzlib\n"));
    test::writeFile(path, "replaced while running\n");
    EXPECT_EQ(notices.notices(), "replaced while running\n") << "read anew at each opening";

    for (const std::string& bytes : {std::string("Latin-1 \xA9 sign\n"), std::string("cut short \xE2\x82")}) {
        test::writeFile(path, bytes);
        EXPECT_EQ(Acknowledgements::read(source), std::nullopt) << bytes;
        EXPECT_EQ(notices.notices(), "");
    }
    std::filesystem::create_directories(dir / "folder.txt");
    EXPECT_EQ(Acknowledgements::read(QString::fromStdString((dir / "folder.txt").string())), std::nullopt);

    EXPECT_EQ(Acknowledgements().source(), Acknowledgements::resource);
}

} // namespace
} // namespace korvanta::app
