#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

namespace korvanta::app {

// The banner that offers to keep a new project's state folder out of Git, and its two actions.
// GUI thread only.
class GitIgnoreOffer : public QObject {
    Q_OBJECT
    // "offer", "done" or empty when no banner shows.
    Q_PROPERTY(QString kind READ kindText NOTIFY bannerChanged)
    // The offer's project folder and whether its .gitignore exists (the wording differs).
    Q_PROPERTY(QString root READ rootText NOTIFY bannerChanged)
    Q_PROPERTY(bool fileExists READ fileExists NOTIFY bannerChanged)
    // The confirmation's word: "Added" or "Created".
    Q_PROPERTY(QString done READ doneText NOTIFY bannerChanged)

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
    Q_INVOKABLE void add();
    // The banner goes away without adding anything.
    Q_INVOKABLE void dismiss() { setBanner(std::nullopt); }

signals:
    void bannerChanged();

private:
    QString kindText() const;
    QString rootText() const;
    bool fileExists() const { return banner_ && banner_->fileExists; }
    QString doneText() const { return banner_ ? QString::fromStdString(banner_->done) : QString(); }

    std::optional<Banner> banner_;
};

} // namespace korvanta::app
