#include "app/Project/GitIgnoreOffer.hpp"

#include <system_error>

#include <QPointer>
#include <QTimer>

#include "agent/Git/GitIgnore.hpp"
#include "core/Base/ErrorText.hpp"

namespace korvanta::app {

GitIgnoreOffer::GitIgnoreOffer(QObject* parent) : QObject(parent) {}

void GitIgnoreOffer::setBanner(const std::optional<Banner>& banner) {
    if (banner != banner_) {
        banner_ = banner;
        emit bannerChanged();
    }
}

void GitIgnoreOffer::offer(const std::filesystem::path& root) {
    std::error_code error;
    bool exists = std::filesystem::exists(std::filesystem::symlink_status(agent::GitIgnore::file(root), error));
    setBanner(Banner{Banner::Kind::offer, root, exists, {}});
}

void GitIgnoreOffer::add() {
    if (!banner_ || banner_->kind != Banner::Kind::offer) {
        return;
    }
    Banner asked = *banner_;
    try {
        agent::GitIgnore::add(asked.root);
    } catch (const std::system_error& error) {
        setBanner(std::nullopt);
        if (report) {
            std::string reason = error.code() ? ErrorText::of(error.code()) : std::string(error.what());
            report("Couldn't update " + agent::GitIgnore::file(asked.root).string() + ": " + reason);
        }
        return;
    }
    Banner done{Banner::Kind::done, {}, false, asked.fileExists ? "Added" : "Created"};
    setBanner(done);
    QPointer<GitIgnoreOffer> self(this);
    QTimer::singleShot(static_cast<int>(confirmation.count()), this, [self, done] {
        if (self && self->banner_ == done) {
            self->setBanner(std::nullopt);
        }
    });
}

QString GitIgnoreOffer::kindText() const {
    if (!banner_) {
        return {};
    }
    return banner_->kind == Banner::Kind::offer ? QStringLiteral("offer") : QStringLiteral("done");
}

QString GitIgnoreOffer::rootText() const {
    return banner_ ? QString::fromStdString(banner_->root.string()) : QString();
}

} // namespace korvanta::app
