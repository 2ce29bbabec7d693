#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/Keys/ImageKeyStoring.hpp"
#include "core/Base/Environment.hpp"
#include "core/Generator/ImageModelOption.hpp"
#include "core/Generator/ImageProvider.hpp"
#include "core/Generator/ImageSettings.hpp"

namespace korvanta::agent {

// The application's one record of which image provider draws and with which model, and of the
// providers' API keys: which have a stored key (as masks), whether a just-saved key works, and
// the model lists the providers offer. The choice is written to image.json for the command-line
// tool; keys go to the key store only.
//
// Every member is called on one thread (the GUI thread). Blocking work is handed to the
// executors: every key-store call, and the read of image.json, goes through one serial queue in
// the order asked, so a save followed by a removal never leaves the removed key stored.
// Results of an operation that a newer one on the same provider has overtaken are dropped: key
// checks and model lists each have their own tokens.
class ImageModelChoice {
public:
    // The result of checking the key saved last for a provider.
    struct KeyCheck {
        enum class State { failed, checking, works };
        State state = State::checking;
        std::string message;  // for failed
        static KeyCheck failed(std::string message) { return {State::failed, std::move(message)}; }
        static KeyCheck checking() { return {State::checking, {}}; }
        static KeyCheck works() { return {State::works, {}}; }
        friend bool operator==(const KeyCheck&, const KeyCheck&) = default;
    };

    // A provider's model list.
    struct ModelList {
        enum class State { loaded, failed, loading };
        State state = State::loading;
        std::vector<ImageModelOption> options;  // for loaded
        std::string message;                    // for failed
        static ModelList loaded(std::vector<ImageModelOption> options) { return {State::loaded, std::move(options), {}}; }
        static ModelList failed(std::string message) { return {State::failed, {}, std::move(message)}; }
        static ModelList loading() { return {State::loading, {}, {}}; }
        friend bool operator==(const ModelList&, const ModelList&) = default;
    };

    enum class Field { settings, masks, checks, lists, problem, loaded };

    // A step's completion: no error, or the error's finished message.
    using Done = std::function<void(std::optional<std::string> error)>;

    struct Dependencies {
        std::shared_ptr<ImageKeyStoring> keys;
        // Runs a blocking step off the GUI thread (any pool; the choice keeps its own order).
        std::function<void(std::function<void()>)> background;
        // Runs a continuation on the GUI thread, later (never inside the call).
        std::function<void(std::function<void()>)> main;
        // Hands over the environment that locates image.json; asked at most once.
        std::function<void(std::function<void(Environment)>)> environment;
        // Checks a key with its provider; calls back (on any thread) with the error's message
        // when the provider does not take it.
        std::function<void(ImageProvider, std::string key, Done)> verify;
        // Lists a provider's models in display order, or fails with a message.
        std::function<void(ImageProvider, std::function<void(std::vector<ImageModelOption>, std::optional<std::string>)>)>
            lister;
        // The built-in OpenAI list and a provider's default model.
        std::vector<ImageModelOption> builtInOpenAI;
        std::function<std::optional<std::string>(ImageProvider)> defaultModel;
        // Called after a field took a different value.
        std::function<void(Field)> changed;
        // The time used in the name of a moved-aside image.json.
        std::function<std::string()> stamp;
    };

    // The providers that take a key in the settings and that menus list below Codex.
    static const std::vector<ImageProvider>& listedProviders();

    explicit ImageModelChoice(Dependencies dependencies);
    ~ImageModelChoice();
    ImageModelChoice(const ImageModelChoice&) = delete;
    ImageModelChoice& operator=(const ImageModelChoice&) = delete;

    const ImageSettings& settings() const { return settings_; }
    const std::map<ImageProvider, std::string>& masks() const { return masks_; }
    const std::map<ImageProvider, KeyCheck>& checks() const { return checks_; }
    const std::map<ImageProvider, ModelList>& lists() const { return lists_; }
    const std::optional<std::string>& problem() const { return problem_; }
    bool loaded() const { return loaded_; }
    // The image.json this choice reads and writes, once its environment is known; with a path in
    // that environment's home folder written "~/…".
    std::optional<std::string> settingsFile() const;
    // The environment image.json was found in (the login environment), once a read has had it.
    const std::optional<Environment>& environment() const { return resolved_; }

    // Re-reads image.json and the key masks; calls that overlap share one read. `done` runs on
    // the GUI thread once the read has been applied.
    void reload(std::function<void()> done = {});

    ImageProvider provider() const { return settings_.provider; }
    bool hasKey(ImageProvider provider) const;
    bool canSelect(ImageProvider provider) const;
    void select(ImageProvider provider);
    std::optional<std::string> model(ImageProvider provider) const;
    void pickModel(const std::optional<std::string>& model, ImageProvider provider);
    void pick(ImageProvider provider, const std::string& model);
    std::vector<ImageModelOption> options(ImageProvider provider) const;
    std::optional<ImageModelOption> pickedOption(ImageProvider provider) const;

    // Stores (trimmed), checks and lists; `done` runs when every step has finished or dropped.
    void saveKey(const std::string& key, ImageProvider provider, std::function<void()> done = {});
    void removeKey(ImageProvider provider, std::function<void()> done = {});
    void loadModels(ImageProvider provider, bool force, std::function<void()> done = {});

private:
    struct Life;
    struct ReadResult;

    void readAll();
    void applyRead(const Environment& environment, std::uint64_t token, ReadResult result);
    void persist();
    void listModels(ImageProvider provider, std::uint64_t token, std::function<void()> done);
    // Runs a key-store step (or the read) after every one asked before it.
    void enqueue(std::function<void()> work, std::function<void()> then);
    void runNext();
    std::uint64_t nextKeyToken(ImageProvider provider);
    std::uint64_t nextListToken(ImageProvider provider);
    bool keyCurrent(ImageProvider provider, std::uint64_t token) const;
    bool listCurrent(ImageProvider provider, std::uint64_t token) const;

    void setSettings(ImageSettings value);
    void setMasks(std::map<ImageProvider, std::string> value);
    void setCheck(ImageProvider provider, std::optional<KeyCheck> value);
    void setList(ImageProvider provider, std::optional<ModelList> value);
    void setProblem(std::optional<std::string> value);
    void setLoaded();

    Dependencies deps_;
    std::shared_ptr<Life> life_;

    ImageSettings settings_;
    std::map<ImageProvider, std::string> masks_;
    std::map<ImageProvider, KeyCheck> checks_;
    std::map<ImageProvider, ModelList> lists_;
    std::optional<std::string> problem_;
    bool loaded_ = false;

    std::optional<Environment> resolved_;
    std::uint64_t changes_ = 0;
    bool reading_ = false;
    std::vector<std::function<void()>> readers_;
    std::map<ImageProvider, std::uint64_t> keyTokens_;
    std::map<ImageProvider, std::uint64_t> listTokens_;
    // image.json did not parse when last read: it is moved aside before it is replaced.
    bool invalidFile_ = false;

    std::deque<std::pair<std::function<void()>, std::function<void()>>> queue_;
    bool queueBusy_ = false;
};

} // namespace korvanta::agent
