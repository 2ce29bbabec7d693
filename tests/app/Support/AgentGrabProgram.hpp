#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <QImage>
#include <QQuickWindow>
#include <QString>

#include <unistd.h>

#include "TestSupport.hpp"
#include "tests/app/Support/DrawnImage.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::test {

// What the window programs that run a real agent share: the pinned agent, a wrapper that starts
// it with its environment, and the report of a run (its failures, each said on standard error,
// and its grabs, in one folder).
class AgentGrabProgram {
public:
    // The pinned agent program: $KORVANTA_AGENTS_DIR/node_modules/.bin/<name>, else build/agents
    // of the source tree.
    static std::optional<std::filesystem::path> pinnedAgent(const char* name) {
        std::filesystem::path agents = std::filesystem::path(KORVANTA_TEST_SOURCE_DIR).parent_path() / "build" / "agents";
        if (const char* moved = std::getenv("KORVANTA_AGENTS_DIR"); moved != nullptr && *moved != '\0') {
            agents = moved;
        }
        const std::filesystem::path program = agents / "node_modules" / ".bin" / name;
        return ::access(program.c_str(), X_OK) == 0 ? std::optional(program) : std::nullopt;
    }

    // A program in the folder the window's login shell searches: sets up the agent's environment,
    // then becomes the real agent.
    static void wrapper(const std::filesystem::path& file, const std::string& exports,
                        const std::filesystem::path& program) {
        writeFile(file, "#!/bin/sh\n" + exports + "exec '" + program.string() + "' \"$@\"\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    void fail(const std::string& what) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        ++failures;
    }

    // Grabs the window to <output>/<name>.png once it has settled; a failure when it holds no
    // drawing.
    bool grab(QQuickWindow* window, const char* name) {
        pump(600);
        const QImage image = window->grabWindow();
        const QString path = output + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
        if (image.isNull() || !image.save(path) || !looksDrawn(image)) {
            fail("could not grab " + path.toStdString());
            return false;
        }
        std::printf("grabbed %s\n", qPrintable(path));
        return true;
    }

    QString output;
    int failures = 0;
};

} // namespace korvanta::test
