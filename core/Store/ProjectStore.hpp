#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Store/IconSet.hpp"
#include "core/Store/IconSnapshot.hpp"
#include "core/Store/Project.hpp"
#include "core/Store/StoreError.hpp"

namespace korvanta {

// The store of one app project: its .korvanta state folder, records and the project lock.
// One instance per opened project, shared by every thread; never copied.
class ProjectStore {
public:
    static constexpr const char* folderName = ".korvanta";
    static constexpr const char* defaultSetTitle = "Untitled set";
    static constexpr const char* imageName = "icon.png";
    static constexpr const char* rawImageName = "raw.png";
    static constexpr const char* originalImageName = "original.png";
    static constexpr const char* recordName = "icon.json";

    explicit ProjectStore(const std::filesystem::path& projectRoot, double lockTimeout = 5.0);
    ProjectStore(const ProjectStore&) = delete;
    ProjectStore& operator=(const ProjectStore&) = delete;
    ~ProjectStore();

    // The nearest folder at or above the given one that holds a .korvanta folder.
    static std::optional<std::filesystem::path> locate(const std::filesystem::path& from);
    static bool exists(const std::filesystem::path& at);
    static bool isDirectory(const std::filesystem::path& path);
    static bool isRegularFile(const std::filesystem::path& path);
    // Absolute, "." and ".." removed lexically, no trailing "/", links not resolved.
    static std::filesystem::path standardized(const std::filesystem::path& path);

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& stateRoot() const { return stateRoot_; }
    double lockTimeout() const { return lockTimeout_; }

    std::filesystem::path projectURL() const { return stateRoot_ / "project.json"; }
    std::filesystem::path cacheDir() const { return stateRoot_ / ".cache"; }
    std::filesystem::path lockURL() const { return stateRoot_ / ".lock"; }
    std::filesystem::path setsDir() const { return stateRoot_ / "sets"; }
    std::filesystem::path jobsDir() const { return stateRoot_ / ".jobs"; }
    std::filesystem::path setDir(std::string_view id) const { return setsDir() / id; }
    std::filesystem::path setURL(std::string_view id) const { return setDir(id) / "set.json"; }
    std::filesystem::path iconFolder(std::string_view set, std::string_view slug) const { return setDir(set) / slug; }
    std::filesystem::path iconRecordURL(std::string_view set, std::string_view slug) const {
        return iconFolder(set, slug) / recordName;
    }
    std::filesystem::path iconImageURL(std::string_view set, std::string_view slug) const {
        return iconFolder(set, slug) / imageName;
    }
    std::filesystem::path iconRawImageURL(std::string_view set, std::string_view slug) const {
        return iconFolder(set, slug) / rawImageName;
    }
    std::filesystem::path iconOriginalImageURL(std::string_view set, std::string_view slug) const {
        return iconFolder(set, slug) / originalImageName;
    }

    // Project operations.
    bool create();
    void checkSchema() const;
    Project readProject() const;
    IconSet createSet(std::string_view title);

    // Sets and icon listing.
    std::vector<IconSet> readSets() const;
    IconSet readSet(const std::string& id) const;
    IconSet renameSet(const std::string& id, std::string_view title);
    IconSet setChat(const std::string& set, const std::string& harness, const std::optional<std::string>& session);
    IconSet setSetArchived(const std::string& id, bool archived);
    void deleteSet(const std::string& id);
    std::vector<IconSnapshot> readIcons(const std::string& set) const;
    IconSnapshot readIcon(const std::string& set, const std::string& slug) const;

    // Runs a body holding the project lock (in-process recursive mutex plus flock on .korvanta/.lock).
    template <typename Body>
    auto exclusive(Body&& body) -> std::invoke_result_t<Body> {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        enter();
        struct Leave {
            ProjectStore* store;
            ~Leave() { store->leave(); }
        } leave{this};
        return body();
    }

    // Record helpers shared by every operation of the store.
    template <typename Record>
    Record decode(const std::filesystem::path& url, const std::string& what) const {
        nlohmann::json json = readJSON(url, what);
        try {
            return Record::fromJSON(json);
        } catch (const StoreError&) {
            throw;
        } catch (const std::exception& error) {
            throw StoreError::io("Cannot decode " + url.string() + ": " + error.what());
        }
    }
    template <typename Record>
    void writeJSON(const Record& record, const std::filesystem::path& url) const {
        writeJSONValue(record.toJSON(), url);
    }
    void writeJSONValue(const nlohmann::json& json, const std::filesystem::path& url) const;
    static void makeDirectory(const std::filesystem::path& url);
    static void validateSetID(std::string_view id);
    // The snapshot of one icon, read without a lock (inside the caller's lock when it holds one).
    IconSnapshot snapshot(const std::string& set, const std::string& slug) const;

private:
    std::vector<std::string> setIDs() const;
    nlohmann::json readJSON(const std::filesystem::path& url, const std::string& what) const;
    int acquireFileLock();
    void enter();
    void leave();
    std::string noProjectMessage() const;

    std::filesystem::path root_;
    std::filesystem::path stateRoot_;
    double lockTimeout_;
    std::recursive_mutex lock_;
    long depth_ = 0;
    int fd_ = -1;
};

} // namespace korvanta
