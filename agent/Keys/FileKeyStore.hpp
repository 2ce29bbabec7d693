#pragma once

#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "agent/Keys/ImageKeyStoring.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::agent {

// The key store used when no Secret Service answers: one JSON object in a private file, each
// provider's member holding {"key": …, "mask": …}. Members of other names are kept as they are
// but never reported. The file is 0600 in a 0700 folder that is not a link, and is replaced
// whole by rename. Only a missing file reads as empty: any other read failure, or content that
// does not decode, fails the operation and leaves the file untouched.
class FileKeyStore final : public ImageKeyStoring {
public:
    explicit FileKeyStore(std::filesystem::path url);

    // dev-image-keys.json in the support folder.
    static std::filesystem::path defaultURL(const Environment& environment);

    const std::filesystem::path& url() const { return url_; }

    std::optional<std::string> key(ImageProvider provider) override;
    std::map<ImageProvider, std::string> masks() override;
    void save(const std::string& key, ImageProvider provider) override;
    void deleteKey(ImageProvider provider) override;

private:
    // The file's object, every member checked to be an entry; empty when the file is missing.
    nlohmann::json read() const;
    void write(const nlohmann::json& contents) const;

    std::filesystem::path url_;
    // One operation at a time, a save or delete being one read-modify-write.
    std::mutex lock_;
};

} // namespace korvanta::agent
