#pragma once

#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QGuiApplication>
#include <QString>

#include "app/App/WindowTypes.hpp"
#include "app/Look/Look.hpp"

namespace korvanta::test {

// What a window program (a grab) sets up before its first window: the session's own XDG folders
// left out (the program's harness names its own), the application object with Korvanta's names,
// the output folder named by the first argument made empty, the look and the window types.
class WindowProgram {
public:
    WindowProgram(int& argc, char** argv) : app_((leaveOutSessionFolders(), argc), argv) {
        QCoreApplication::setOrganizationName(QStringLiteral("Korvanta"));
        QCoreApplication::setApplicationName(QStringLiteral("Korvanta"));
        if (argc >= 2) {
            output_ = QString::fromLocal8Bit(argv[1]);
            QDir(output_).removeRecursively();
            QDir().mkpath(output_);
        }
        app::Look::prepare();
        app::WindowTypes::registerTypes();
    }

    // Whether the output folder was named; says how to run the program when not.
    bool named(const char* program) const {
        if (output_.isEmpty()) {
            std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", program);
        }
        return !output_.isEmpty();
    }
    const QString& output() const { return output_; }

private:
    static void leaveOutSessionFolders() {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            unsetenv(name);
        }
    }

    QGuiApplication app_;
    QString output_;
};

} // namespace korvanta::test
