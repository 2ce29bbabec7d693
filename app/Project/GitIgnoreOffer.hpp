#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QObject>

namespace korvanta::app {

// The banner that offers to keep a new project's state folder out of Git, and its two actions.
// GUI thread only.
class GitIgnoreOffer : public QObject {
    Q_OBJECT

public:
    struct Banner {
        enum class Kind { offer, done };
        Kind kind = Kind::offer;
        std::filesystem::path root; // offer
        bool fileExists = false;    // offer
        std::string done;           // "Added" or "Created"
        bool operator==(const Banner&) const = default;
    };

    // How long the confirmation stays.
    static constexpr std::chrono::milliseconds confirmationTime{2200};

    explicit GitIgnoreOffer(QObject* parent = nullptr);

    const std::optional<Banner>& banner() const { return banner_; }
    void setBanner(const std::optional<Banner>& banner);
    // Where failure messages go.
    std::function<void(const std::string&)> report;
    // The confirmation's time (tests shorten it).
    std::chrono::milliseconds confirmation = confirmationTime;

    // Shows the question for the project folder.
    void offer(const std::filesystem::path& root);
    // Adds the line for the question on show.
    void add();

signals:
    void bannerChanged();

private:
    std::optional<Banner> banner_;
};

} // namespace korvanta::app
