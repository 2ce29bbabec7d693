#pragma once

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Base/OpenFolder.hpp"
#include "core/Store/BuildDirection.hpp"
#include "core/Store/IconCounts.hpp"
#include "core/Store/IconPair.hpp"
#include "core/Store/IconSet.hpp"
#include "core/Store/IconSnapshot.hpp"
#include "core/Store/JobFailure.hpp"
#include "core/Store/JobMarker.hpp"
#include "core/Store/Project.hpp"
#include "core/Store/RecoveryReport.hpp"
#include "core/Store/RenderJob.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/StoreResult.hpp"

namespace korvanta {

struct BuildEntry;
class IconIndex;
class LockWaiter;
struct BuildRecord;
struct BuildRun;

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
    static constexpr const char* jobsFolderName = ".jobs";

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
    std::filesystem::path jobsDir() const { return stateRoot_ / jobsFolderName; }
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
    // `numbered`: a title that is the default one is numbered after the sets already there
    // ("Untitled set 2"), as the new-set button makes them.
    IconSet createSet(std::string_view title, bool numbered = false);

    // The store check: under the project lock, finishes or removes what writers that died
    // mid-change left behind (temporary files, half-removed and unfinished folders, staged and
    // committed icon changes). Images of unfinished changes go to the user's trash, never away.
    // Runs by itself the first time this store takes the lock, and again when it takes the lock
    // after sweepInterval (a long-running store sees what others left meanwhile). A change being
    // staged by a process that still runs is left alone. Fails only with the lock's error.
    RecoveryReport recover();
    static constexpr std::chrono::minutes defaultSweepInterval{10};
    void setSweepInterval(std::chrono::steady_clock::duration interval) { sweepInterval_ = interval; }

    // How long this store has waited for the file lock of other processes, in all.
    std::chrono::nanoseconds lockWaited() const { return std::chrono::nanoseconds(lockWaited_.load()); }
    // How long this store has held the file lock, in all.
    std::chrono::nanoseconds lockHeld() const { return std::chrono::nanoseconds(lockHeld_.load()); }

    // Sets and icon listing.
    std::vector<IconSet> readSets() const;
    IconSet readSet(const std::string& id) const;
    IconSet renameSet(const std::string& id, std::string_view title);
    IconSet setChat(const std::string& set, const std::string& harness, const std::optional<std::string>& session);
    IconSet setSetArchived(const std::string& id, bool archived);
    void deleteSet(const std::string& id);
    // Deletes a set only while it is what the user was asked about: still archived, with
    // `iconFolders` icon folders (no render has landed in it since). Throws
    // StoreError::invalidArgument ("Set set-002 is no longer archived; nothing was deleted", "…
    // holds 4 icons now, not 3; nothing was deleted") and leaves the set otherwise.
    void deleteArchivedSet(const std::string& id, long iconFolders);
    // The icon folders in a set's folder (any whose name does not start with "."), links not
    // followed; none when the folder cannot be listed.
    std::optional<long> countIconFolders(const std::string& set) const;
    std::vector<IconSnapshot> readIcons(const std::string& set) const;
    IconSnapshot readIcon(const std::string& set, const std::string& slug) const;
    // The live and archived icons of each set as readIcons would list them, opening no record
    // whose state the set's index (.korvanta/.index) holds for its present version. An index
    // found missing or out of date is written again when the project lock is free at once. A
    // set whose folder cannot be listed, or that is not a set id, has no entry.
    std::map<std::string, IconCounts> countIcons(const std::vector<std::string>& sets) const;

    // Icon commands. Single forms throw; batch forms answer one result per pair, in input order,
    // and fail as a whole only when the project lock cannot be taken.
    IconSnapshot setIconChat(const std::string& set, const std::string& slug, const std::string& harness,
                             const std::optional<std::string>& session);
    IconSnapshot setArchived(const std::string& set, const std::string& slug, bool archived);
    IconSnapshot setFavorite(const std::string& set, const std::string& slug, bool favorite);
    std::vector<StoreResult<IconSnapshot>> setArchived(const std::vector<IconPair>& icons, bool archived);
    std::vector<StoreResult<IconSnapshot>> setFavorite(const std::vector<IconPair>& icons, bool favorite);
    void deleteIcon(const std::string& set, const std::string& slug);
    std::vector<StoreResult<std::monostate>> deleteIcons(const std::vector<IconPair>& icons);
    IconSnapshot duplicateIcon(const std::string& set, const std::string& slug, Date now);
    std::vector<StoreResult<IconSnapshot>> duplicateIcons(const std::vector<IconPair>& icons, Date now);

    // The icon writer of the command-line tool.
    struct AddIconArguments {
        std::string set;
        std::string slug;
        std::string title;
        std::string prompt;
        std::optional<IconParent> parent;
        std::vector<IconRef> refs;
        std::optional<GeneratorInfo> generator;
        std::string by;
        std::filesystem::path image;
        std::optional<std::filesystem::path> raw;
        std::optional<std::filesystem::path> original;
        ImageInfo imageInfo;
        std::vector<std::string> fixes;
        std::vector<FixAttempt> fixAttempts;
        bool replace = false;
        Date created;
    };
    // Writes a new icon, or replaces one in place, moving the given image files into its folder.
    IconSnapshot addIcon(const AddIconArguments& arguments);
    // Swaps an icon's image unless icon.png changed since the caller took its stamp.
    IconSnapshot replaceImage(const std::string& set, const std::string& slug, const std::filesystem::path& image,
                              const std::filesystem::path& raw, const ImageInfo& imageInfo,
                              const std::optional<FileStamp>& stamp);
    IconSnapshot setAlpha(const std::string& set, const std::string& slug, bool alpha);
    IconSnapshot addFixAttempts(const std::string& set, const std::string& slug,
                                const std::vector<FixAttempt>& attempts);

    // Running-job markers in .korvanta/.jobs (no project lock: whole-file replacement only).
    std::filesystem::path jobURL(std::string_view id) const { return jobsDir() / (std::string(id) + ".json"); }
    void writeJob(const JobMarker& marker) const;
    void removeJob(std::string_view id) const;
    std::vector<RenderJob> readJobs() const;
    std::vector<JobMarker> pruneDeadJobs() const;
    // Whether the icon the job was making was written since the job started.
    bool jobLanded(const JobMarker& marker) const;
    // Word of a render that ended without its icon, left beside its marker (.jobs/<id>.failed)
    // before the marker goes.
    std::filesystem::path jobFailureURL(std::string_view id) const {
        return jobsDir() / (std::string(id) + ".failed");
    }
    void writeJobFailure(const JobFailure& failure) const;
    // Takes the word of renders that have ended (their marker is gone): removes it and returns what
    // was left at most `maxAge` ago, oldest render first. Never fails.
    std::vector<JobFailure> takeJobFailures(std::chrono::seconds maxAge) const;

    // Build folders of an icon (set id, slug and direction taken as given).
    std::filesystem::path buildsFolder(std::string_view set, std::string_view slug) const;
    std::filesystem::path legacyBuildFolder(std::string_view set, std::string_view slug) const;
    std::filesystem::path buildFolder(std::string_view set, std::string_view slug, std::string_view direction) const;
    // Where a direction's build is now: the legacy folder stands for "main" while builds/main is absent.
    std::filesystem::path existingBuildFolder(std::string_view set, std::string_view slug,
                                              std::string_view direction) const;
    // A direction's present build folder, opened level by level from the project root without
    // following a link: a linked build folder (or one behind a linked folder) is no build. An
    // invalid folder carries the errno in *error (ELOOP or ENOTDIR for a link, ENOENT when missing).
    OpenFolder openBuild(std::string_view set, std::string_view slug, std::string_view direction,
                         int* error = nullptr) const;
    // The same for work on the folder: notFound "No {direction} build of {set}/{slug}" when it is
    // missing or not a folder, io naming the path when it is a link or lies behind one.
    OpenFolder openBuildFolder(std::string_view set, std::string_view slug, std::string_view direction) const;
    // The icon's directions: the real folders in builds/ ("main" first), and "main" for a legacy
    // build folder. Links are no directions.
    std::vector<BuildDirection> buildDirections(std::string_view set, std::string_view slug) const;
    bool hasBuild(std::string_view set, std::string_view slug) const;

    // Build folder upkeep (core/Build/ProjectStoreBuildUpkeep.cpp).
    enum class LegacyBuildMove { none, moved, kept };
    // Moves an older project's <icon>/build to <icon>/builds/main unless that exists.
    LegacyBuildMove moveLegacyBuild(std::string_view set, std::string_view slug);
    // Takes a build away unless it runs: moved aside as "<slug> <direction> build" and handed to
    // discard (the user's Trash unless told otherwise); put back when discard fails.
    using Discard = std::function<void(const std::filesystem::path&)>;
    void removeBuild(std::string_view set, std::string_view slug, std::string_view direction,
                     const Discard& discard = Discard(&ProjectStore::moveToTrash));
    // The default discard: the item renamed into the user's Trash (core/Base/Trash), with the
    // process's environment deciding where that is. The Trash's error passes unchanged.
    static void moveToTrash(const std::filesystem::path& item);

    // Build status, build records and the build reader (core/Build/ProjectStoreBuildState.cpp).
    // The writers serve the command-line tool; the readers never throw and take no lock.
    void requireIcon(std::string_view set, std::string_view slug) const;
    void writeBuildRun(const BuildRun& run, std::string_view set, std::string_view slug,
                       std::string_view direction) const;
    std::optional<BuildRun> readBuildRun(std::string_view set, std::string_view slug,
                                         std::string_view direction) const;
    void writeBuildRecord(const BuildRecord& record, std::string_view set, std::string_view slug,
                          std::string_view direction);
    std::optional<BuildRecord> readBuildRecord(std::string_view set, std::string_view slug,
                                               std::string_view direction) const;
    std::vector<BuildEntry> readBuilds(std::string_view set, std::string_view slug) const;
    std::optional<BuildEntry> readBuild(const BuildDirection& direction, std::string_view set,
                                        std::string_view slug) const;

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
    // Writes a whole file with AtomicFile; inside the state folder every level on the way is
    // opened without following links (a link fails the write with StoreError::io).
    void writeStateFile(std::string_view bytes, const std::filesystem::path& url) const;
    static void makeDirectory(const std::filesystem::path& url);
    static void validateSetID(std::string_view id);
    // The snapshot of one icon, read without a lock (inside the caller's lock when it holds one).
    // A committed change still being carried out is finished first, under the lock.
    IconSnapshot snapshot(const std::string& set, const std::string& slug) const;

    // The mark ".<slug>.commit" that stands in the set folder beside an icon while a change
    // committed into the icon is carried out, so that the set's listing shows it; and the slug a
    // set folder's entry marks, if it is such a mark.
    static std::string commitMark(std::string_view slug);
    static std::optional<std::string> markedSlug(std::string_view entry);

    // A folder of the state folder (a path relative to .korvanta), opened level by level from the
    // project root without following any link. Throws StoreError: notFound when a level is
    // missing, io when one is a link or not a folder.
    OpenFolder openState(const std::filesystem::path& beneath) const;
    OpenFolder openSet(std::string_view set) const;
    OpenFolder openIcon(std::string_view set, std::string_view slug) const;

    // The copy name of a slug or title: one copy suffix ("-copy", "-copy-2"; " copy", " copy 2") removed.
    static std::string strip(std::string_view text, std::string_view marker);

private:
    struct CopyName {
        std::string slug;
        std::string title;
    };
    CopyName freeCopyName(const std::string& set, const std::string& slug, const std::string& title) const;
    struct CopyStage;
    std::unique_ptr<CopyStage> stageCopy(const std::string& set, const std::string& slug, Date now);
    IconSnapshot placeCopy(CopyStage& copy);
    // Moves an icon's folder aside under the lock (a link in its place is removed); the aside
    // name, removed after the lock by removeAside.
    std::string moveIconAside(const std::string& set, const std::string& slug);
    void removeAside(const std::string& set, const std::string& aside) const;
    void checkPair(const std::string& set, const std::string& slug) const;
    std::vector<std::string> setIDs() const;
    // The icons of a set read while nothing in its folder changes, a change committed into an
    // icon finished first; nothing when the set folder changed during the read or just before it.
    std::optional<std::vector<IconSnapshot>> readSettledIcons(const std::string& set,
                                                              const std::filesystem::path& folder) const;
    // Clears the commit mark beside an icon folder.
    static void clearCommitMark(const OpenFolder& icon, const std::filesystem::path& folder);
    // The highest set number handed out so far: the one kept in project.json, or of the set
    // folders, whichever is higher (0 when there is none).
    std::int64_t highestSetNumber() const;
    // Keeps a set number in project.json as handed out (only when that record reads well).
    void noteSetNumber(std::int64_t number);
    // Counts one set's icons with the help of its index; the index to keep when it changed.
    std::optional<IconCounts> countSet(const std::string& set, const IconIndex* kept, const struct timespec& now,
                                       std::optional<IconIndex>& renewed) const;
    // Writes set indexes when the project lock can be had at once.
    void keepIndexes(const std::vector<std::pair<std::string, IconIndex>>& indexes);
    // Runs a body holding the project lock when it can be had without waiting (no store check
    // runs); false, and the body not run, when another thread or process holds it.
    bool ifLockFree(const std::function<void()>& body);
public:
    // What a change of an icon is made from: whether its folder stands and the bytes of its
    // record. A change staged from one basis is committed only while the icon still has it.
    struct IconBasis {
        enum class Folder { absent, folder, other };
        Folder folder = Folder::absent;
        // icon.json is a regular file (links followed), and its bytes when they could be read.
        bool recordExists = false;
        std::optional<std::string> record;

        friend bool operator==(const IconBasis&, const IconBasis&) = default;
    };

private:
    IconBasis iconBasis(const std::string& set, const std::string& slug) const;
    // Moves a set's folder aside and removes it; under the lock.
    void removeSetFolder(const std::string& id);
    // A change of an icon's record alone (flags, chat, transparency, fix attempts).
    IconSnapshot changeIcon(const std::string& set, const std::string& slug, const std::function<void(Icon&)>& change);
    // Carries out a committed change (.commit) of an icon folder; safe to repeat.
    void rollForward(const OpenFolder& icon, const std::filesystem::path& folder, RecoveryReport* report);
    void recoverState(RecoveryReport& report);
    void recoverSet(const OpenFolder& sets, const std::string& id, RecoveryReport& report);
    // A staged change or new icon whose writer is gone: a new icon (`completes`) is completed when
    // whole and no icon stands in its place; anything else has its images moved to the trash and
    // the folder removed.
    void settleStaged(const OpenFolder& set, const std::filesystem::path& setFolder, const std::string& entry,
                      const std::string& slug, bool completes, RecoveryReport& report);
    void recoverIcon(const OpenFolder& set, const std::filesystem::path& setFolder, const std::string& slug,
                     RecoveryReport& report);
    // Moves the images of an unfinished change to the trash; false when one could not go.
    bool trashImages(const OpenFolder& folder, const std::filesystem::path& path, RecoveryReport& report);
    void finishPendingCommit(const std::string& set, const std::string& slug) const;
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
    bool recovered_ = false;
    std::chrono::steady_clock::time_point lastSweep_{};
    std::chrono::steady_clock::duration sweepInterval_ = defaultSweepInterval;
    std::atomic<std::int64_t> lockWaited_{0};
    std::atomic<std::int64_t> lockHeld_{0};
    std::chrono::steady_clock::time_point heldSince_{};
    // A wait for the file lock this store gave up at its deadline, still under way.
    std::shared_ptr<LockWaiter> waiter_;
};

} // namespace korvanta
