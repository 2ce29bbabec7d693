#include "app/Base/FileReveal.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QUrl>

#include "TestSupport.hpp"
#include "tests/app/Support/EventLoop.hpp"
#include "tests/app/Support/PrivateBus.hpp"

namespace korvanta::app {
namespace {

namespace fs = std::filesystem;

// The file manager's object: records every call and answers it, or refuses it.
class FileManagerStandIn final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.push_back(message);
        connection.send(refuse ? message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                          QStringLiteral("cannot show that"))
                               : message.createReply());
        return true;
    }
    std::vector<QDBusMessage> calls;
    bool refuse = false;
};

TEST(FileReveal, AsksTheFileManagerOnTheBusElseOpensTheHoldingFolder) {
    test::AppFixture app;
    test::TempDir dir;
    fs::path item = dir / "My Icons" / "sun \xc3\xa9t\xc3\xa9" / "icon.png";
    test::writeFile(item, "png");
    // The opener on PATH records the folder it was given.
    fs::create_directories(dir / "bin");
    test::writeFile(dir / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "opened.tmp").string() +
                                                  "'\n/bin/mv '" + (dir / "opened.tmp").string() + "' '" +
                                                  (dir / "opened").string() + "'\n");
    fs::permissions(dir / "bin" / "xdg-open", fs::perms(0755));
    test::PrivateBus bus(dir.path());
    std::string path = (dir / "bin").string();
    test::ScopedEnv onlyOurs("PATH", path.c_str());
    QDBusConnection other = QDBusConnection::connectToBus(bus.address(), QStringLiteral("file-manager"));
    ASSERT_TRUE(other.isConnected());
    FileManagerStandIn fileManager;

    enum class Bus { fileManager, refusing, empty, none };
    struct Case {
        std::string name;
        Bus bus;
        bool opener = true;
        FileReveal::Way way;
        // The opener there finds no file manager either (as xdg-open ends on such a desktop).
        bool openerFails = false;
    };
    for (const auto& c : std::vector<Case>{
             {"the file manager shows it", Bus::fileManager, true, FileReveal::Way::fileManager},
             {"the file manager refuses", Bus::refusing, true, FileReveal::Way::folder},
             {"no file manager on the bus", Bus::empty, true, FileReveal::Way::folder},
             {"no bus at all", Bus::none, true, FileReveal::Way::folder},
             {"no opener either", Bus::none, false, FileReveal::Way::failed},
             {"no file manager anywhere", Bus::empty, true, FileReveal::Way::failed, true},
         }) {
        fs::remove(dir / "opened");
        fileManager.calls.clear();
        fileManager.refuse = c.bus == Bus::refusing;
        bool serving = c.bus == Bus::fileManager || c.bus == Bus::refusing;
        if (serving) {
            ASSERT_TRUE(other.registerVirtualObject(QString::fromLatin1(FileReveal::objectPath), &fileManager));
            ASSERT_TRUE(other.registerService(QString::fromLatin1(FileReveal::service)));
        }
        if (!c.opener || c.openerFails) {
            fs::rename(dir / "bin" / "xdg-open", dir / "xdg-open");
        }
        if (c.openerFails) {
            test::writeFile(dir / "bin" / "xdg-open", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
            fs::permissions(dir / "bin" / "xdg-open", fs::perms(0755));
        }

        std::optional<FileReveal::Way> way;
        FileReveal::Options options;
        options.busAddress = c.bus == Bus::none ? QString() : bus.address();
        options.done = [&way](FileReveal::Way shown) { way = shown; };
        FileReveal::reveal(item, options);
        ASSERT_TRUE(test::waitUntil([&] { return way.has_value(); })) << c.name;
        EXPECT_EQ(*way, c.way) << c.name;

        if (serving) {
            ASSERT_EQ(fileManager.calls.size(), 1u) << c.name;
            const QDBusMessage& call = fileManager.calls.front();
            EXPECT_EQ(call.interface(), QString::fromLatin1(FileReveal::interface)) << c.name;
            EXPECT_EQ(call.member(), QStringLiteral("ShowItems")) << c.name;
            ASSERT_EQ(call.arguments().size(), 2) << c.name;
            QStringList uris = call.arguments().at(0).toStringList();
            ASSERT_EQ(uris.size(), 1) << c.name;
            EXPECT_EQ(uris.front().toStdString(), "file://" + (dir / "My%20Icons" / "sun%20%C3%A9t%C3%A9" / "icon.png").string())
                << c.name;
            EXPECT_EQ(QUrl(uris.front()).toLocalFile().toStdString(), item.string()) << c.name;
            other.unregisterService(QString::fromLatin1(FileReveal::service));
            other.unregisterObject(QString::fromLatin1(FileReveal::objectPath));
        }
        if (c.way == FileReveal::Way::folder) {
            ASSERT_TRUE(test::waitUntil([&] { return fs::exists(dir / "opened"); })) << c.name;
            EXPECT_EQ(test::readFile(dir / "opened"), item.parent_path().string() + "\n") << c.name;
        }
        if (!c.opener || c.openerFails) {
            fs::rename(dir / "xdg-open", dir / "bin" / "xdg-open");
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

TEST(FileReveal, OpensWithTheDefaultHandlerAndTellsWhetherItTookTheItem) {
    test::AppFixture app;
    test::TempDir dir;
    fs::path item = dir / "-icons" / "Sun \xc3\xa9t\xc3\xa9.icon";
    fs::create_directories(item);
    fs::create_directories(dir / "bin");
    // The opener records its arguments one a line and ends with the status the test asks for.
    auto writeOpener = [&](int status) {
        test::writeFile(dir / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" +
                                                      (dir / "opened.tmp").string() + "'\n/bin/mv '" +
                                                      (dir / "opened.tmp").string() + "' '" + (dir / "opened").string() +
                                                      "'\nexit " + std::to_string(status) + "\n");
        fs::permissions(dir / "bin" / "xdg-open", fs::perms(0755));
    };
    std::string path = (dir / "bin").string();
    test::ScopedEnv onlyOurs("PATH", path.c_str());

    struct Case {
        std::string name;
        std::optional<int> openerStatus; // none: no opener on PATH
        fs::path given;
        FileReveal::Way way;
    };
    const fs::path here = fs::current_path();
    for (const auto& c : std::vector<Case>{
             {"a handler takes it", 0, item, FileReveal::Way::opened},
             {"no handler for it", 3, item, FileReveal::Way::failed},
             {"no opener at all", std::nullopt, item, FileReveal::Way::failed},
             {"a relative path becomes absolute", 0, fs::relative(item, here), FileReveal::Way::opened},
         }) {
        fs::remove(dir / "opened");
        fs::remove(dir / "bin" / "xdg-open");
        if (c.openerStatus) {
            writeOpener(*c.openerStatus);
        }
        std::optional<FileReveal::Way> way;
        int calls = 0;
        FileReveal::Options options;
        options.done = [&](FileReveal::Way result) {
            way = result;
            ++calls;
        };
        FileReveal::open(c.given, options);
        ASSERT_TRUE(test::waitUntil([&] { return way.has_value(); })) << c.name;
        EXPECT_EQ(*way, c.way) << c.name;
        test::pump(50);
        EXPECT_EQ(calls, 1) << c.name;
        if (c.openerStatus) {
            ASSERT_TRUE(fs::exists(dir / "opened")) << c.name;
            // One argument: the absolute path, whatever characters it holds.
            EXPECT_EQ(test::readFile(dir / "opened"), "1\n" + fs::absolute(c.given).string() + "\n") << c.name;
            EXPECT_TRUE(fs::equivalent(fs::absolute(c.given), item)) << c.name;
        }
    }
}

} // namespace
} // namespace korvanta::app
