#include "app/Chat/RowActions.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include "app/Base/FileReveal.hpp"
#include "app/Base/LinkNotice.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/Rows/MarkdownText.hpp"
#include "app/Chat/SessionHub.hpp"
#include "app/Base/BuildPackage.hpp"
#include "core/Base/OutsideText.hpp"
#include "core/Build/BuildEntry.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::app {

const BuiltPackage* RowActions::package(const std::vector<AgentRow>& rows, const std::filesystem::path& path) {
    for (const AgentRow& row : rows) {
        if (const auto* builds = row.kind.as<AgentRow::Kind::Builds>()) {
            for (const BuiltPackage& package : builds->packages) {
                if (package.url == path) {
                    return &package;
                }
            }
        }
    }
    return nullptr;
}

std::optional<std::filesystem::path> RowActions::openable(const ProjectStore& store, const BuiltPackage& package) {
    BuildEntry entry;
    entry.direction = package.direction;
    entry.folder = store.buildFolder(package.set, package.slug, package.direction);
    entry.package = package.url;
    return BuildPackage::openable(entry);
}

void RowActions::openPackage(AgentSession& chat, const QString& path) {
    const BuiltPackage* listed = package(chat.rows(), path.toStdString());
    if (listed == nullptr || chat.hub() == nullptr) {
        return;
    }
    const std::string name = OutsideText::plain(listed->url.filename().string());
    const auto folder = openable(chat.hub()->store(), *listed);
    if (!folder) {
        chat.append(AgentRow::Kind::notice("Couldn't open " + name, "The package is gone, or is no longer a package folder of its build."));
        return;
    }
    FileReveal::Options options;
    QPointer<AgentSession> owner(&chat);
    options.done = [owner, name](FileReveal::Way way) {
        if (way == FileReveal::Way::failed && owner) {
            owner->append(AgentRow::Kind::notice("Couldn't open " + name, "No application took it."));
        }
    };
    FileReveal::open(*folder, std::move(options));
}

void RowActions::revealPackage(AgentSession& chat, const QString& path) {
    if (const BuiltPackage* listed = package(chat.rows(), path.toStdString())) {
        LinkNotice::shared().reveal(listed->url, QStringLiteral("main"));
    }
}

bool RowActions::openLink(const QString& address) {
    if (!MarkdownText::opens(address)) {
        return false;
    }
    LinkNotice::shared().open(QUrl(address, QUrl::StrictMode), QStringLiteral("main"));
    return true;
}

void RowActions::copy(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

} // namespace korvanta::app
