#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/Chat/Rows/AgentRow.hpp"

namespace korvanta {
class ProjectStore;
}

namespace korvanta::app {

class AgentSession;

// What the transcript's rows do besides answering: open or show a built package, follow a link
// in agent prose, copy a text. A package is acted on only when a row of the chat lists it.
class RowActions {
public:
    RowActions() = delete;

    // The package of the rows whose location is `path`.
    static const BuiltPackage* package(const std::vector<AgentRow>& rows, const std::filesystem::path& path);
    // The package folder the desktop may open: its build's folder, checked as a build slot
    // checks it (a folder named "….icon" inside the build's own folder, links resolved).
    static std::optional<std::filesystem::path> openable(const ProjectStore& store, const BuiltPackage& package);

    // Opens a listed package with its default handler; a package that no longer passes the
    // check, or that no application took, gets a notice row.
    static void openPackage(AgentSession& chat, const QString& path);
    static void revealPackage(AgentSession& chat, const QString& path);
    // Only http, https and mailto links open.
    static bool openLink(const QString& address);
    // Plain text only, never rich text.
    static void copy(const QString& text);
};

} // namespace korvanta::app
