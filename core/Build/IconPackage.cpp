/*
 * Writes an icon package folder from layer descriptions and image files, and reads such a folder
 * back into build layers. Writing checks the names, fills a staged folder with the images and the
 * JSON document, and then swaps it in for the target. Reading parses the document leniently: a
 * malformed root or group list gives nothing, while a malformed layer is skipped. The two
 * directions share the group name "ground" and the specialisation entries, where an entry without
 * an appearance is the default, so a change to one side has to be matched in the other.
 */
#include "core/Build/IconPackage.hpp"

#include <system_error>

#include "core/Base/ErrorText.hpp"
#include "core/Build/AtomicFolder.hpp"
#include "core/Base/AtomicFile.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/JSONWriter.hpp"
#include "core/Store/ProjectStore.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/UUID.hpp"

namespace korvanta {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Without an appearance the key is left out altogether, not written as null. readLayer takes an
// entry without a string appearance as the default image.
json imageSpecialisation(std::optional<std::string_view> appearance, std::string_view value) {
    json entry = json::object();
    if (appearance) {
        entry["appearance"] = *appearance;
    }
    entry["value"] = value;
    return entry;
}

json group(std::string_view name, json layers, std::string_view shadow) {
    return json{{"name", name},
                {"layers", std::move(layers)},
                {"shadow", {{"kind", shadow}, {"opacity", 0.5}}},
                {"specular", false},
                {"translucency", {{"enabled", false}, {"value", 0.5}}}};
}

// An array whose elements are all objects; nothing otherwise.
const json* objectArray(const json& object, const char* key) {
    // One element of another type rejects the whole array, so callers can call find on the
    // elements unchecked. The returned pointer points into the given object and is good only while
    // that object lives unchanged.
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
        return nullptr;
    }
    for (const auto& item : *it) {
        if (!item.is_object()) {
            return nullptr;
        }
    }
    return &*it;
}

std::optional<std::string> stringMember(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// A layer needs a name and a default image, or it reads as nothing. The default comes from
// "image-name" and is replaced by a specialisation entry without an appearance, which covers both
// forms that document() writes.
std::optional<BuildLayer> readLayer(const json& layer, const std::string& prefix) {
    auto name = stringMember(layer, "name");
    if (!name) {
        return std::nullopt;
    }
    std::optional<std::string> image = stringMember(layer, "image-name");
    std::optional<std::string> dark;
    std::optional<std::string> tinted;
    if (const json* specialisations = objectArray(layer, "image-name-specializations")) {
        bool allStrings = true;
        for (const auto& entry : *specialisations) {
            // One non-string member in one entry discards the whole specialisation list. The layer
            // then falls back on its plain "image-name", with no dark or tinted image.
            for (const auto& [key, value] : entry.items()) {
                allStrings = allStrings && value.is_string();
            }
        }
        if (allStrings) {
            for (const auto& entry : *specialisations) {
                auto value = stringMember(entry, "value");
                if (auto appearance = stringMember(entry, "appearance")) {
                    if (*appearance == "dark") {
                        dark = value;
                    } else if (*appearance == "tinted") {
                        tinted = value;
                    }
                } else {
                    image = value;
                }
            }
        }
    }
    if (!image) {
        return std::nullopt;
    }
    std::map<std::string, bool> hidden;
    if (const json* visibility = objectArray(layer, "hidden-specializations")) {
        for (const auto& entry : *visibility) {
            auto value = entry.find("value");
            if (value == entry.end() || !value->is_boolean()) {
                continue;
            }
            // An entry without an appearance is the default and is filed under "light". A later
            // entry for the same appearance overwrites an earlier one.
            hidden[stringMember(entry, "appearance").value_or("light")] = value->get<bool>();
        }
    }
    bool hiddenLight = hidden.count("light") ? hidden["light"] : false;
    std::optional<bool> hiddenDark;
    if (auto it = hidden.find("dark"); it != hidden.end()) {
        hiddenDark = it->second;
    }
    std::optional<std::string> only;
    // Turns hidden flags back into the single appearance that shows. Default false with dark true
    // gives "light"; default true with dark false, or with no dark entry, gives "dark". When both
    // are hidden or both are shown, the layer has no restriction.
    if (hiddenLight && hiddenDark != true) {
        only = "dark";
    } else if (!hiddenLight && hiddenDark == true) {
        only = "light";
    }
    auto prefixed = [&](const std::optional<std::string>& path) -> std::optional<std::string> {
        return path ? std::optional<std::string>(prefix + *path) : std::nullopt;
    };
    return BuildLayer{*name, prefix + *image, prefixed(dark), prefixed(tinted), only};
}

// A name that stays inside its folder: not empty, no "/" or NUL, not hidden (so not "." or "..").
void requirePlainName(std::string_view name, const char* what) {
    if (name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        throw StoreError::invalidArgument("\"" + std::string(name) + "\" is not a name for " + what +
                                          " of an icon package");
    }
}

} // namespace

std::string IconPackage::assetName(std::string_view name, bool mono, bool dark) {
    std::string result(name);
    if (mono) {
        return result + "-mono.png";
    }
    if (dark) {
        return result + "-dark.png";
    }
    return result + ".png";
}

json IconPackage::document(const std::vector<Layer>& layers, std::string_view tintedGround) {
    const json base = {{"glass", false}};
    json subject = json::array();
    // The layers come in bottom to top and the document lists the topmost first, hence the reverse
    // walk: {back, front} is written as front, back. The subject group stands before the ground
    // group for the same reason.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        json object = base;
        object["name"] = it->name;
        // A layer with one image for all appearances gets the short "image-name" form. Otherwise
        // the default image becomes the first specialisation entry, with no appearance, and the
        // dark and tinted ones follow.
        if (it->hero || it->dark) {
            json specialisations = json::array();
            specialisations.push_back(imageSpecialisation(std::nullopt, it->name + ".png"));
            if (it->dark) {
                specialisations.push_back(imageSpecialisation("dark", it->name + "-dark.png"));
            }
            if (it->hero) {
                specialisations.push_back(imageSpecialisation("tinted", it->name + "-mono.png"));
            }
            object["image-name-specializations"] = std::move(specialisations);
        } else {
            object["image-name"] = it->name + ".png";
        }
        if (it->only) {
            // The values say "hidden", so they are the reverse of what shows. For a light-only
            // layer they are default false, dark true, tinted false; for a dark-only layer default
            // true, dark false, tinted true. The tinted appearances therefore follow the light
            // one.
            bool light = *it->only == LayerPlan::Layer::Only::light;
            object["hidden-specializations"] =
                json::array({json{{"value", !light}}, json{{"appearance", "dark"}, {"value", light}},
                             json{{"appearance", "tinted"}, {"value", !light}}});
        }
        subject.push_back(std::move(object));
    }
    json groundLayer = base;
    groundLayer["name"] = "ground";
    groundLayer["image-name-specializations"] =
        json::array({imageSpecialisation(std::nullopt, ground), imageSpecialisation("dark", groundDark),
                     imageSpecialisation("tinted", tintedGround)});
    return json{{"groups", json::array({group("subject", std::move(subject), "neutral"),
                                        group("ground", json::array({std::move(groundLayer)}), "none")})},
                {"supported-platforms", {{"circles", json::array({"watchOS"})}, {"squares", "shared"}}}};
}

void IconPackage::write(const fs::path& package, const std::vector<Layer>& layers,
                        const std::map<std::string, fs::path>& assets, std::string_view tintedGround) {
    // Every name becomes part of a path or of the document: each must be one plain file name.
    for (const auto& entry : assets) {
        requirePlainName(entry.first, "an asset");
    }
    for (const auto& layer : layers) {
        requirePlainName(layer.name, "a layer");
    }
    // A path such as "App.icon/" has an empty file name, so its parent "App.icon" is the real
    // target. Without this step the staged folder would be placed inside the package it is to
    // replace.
    fs::path target = package.has_filename() ? package : package.parent_path();
    ProjectStore::makeDirectory(target.parent_path());
    fs::path staged = target.parent_path() / ("." + target.filename().string() + "." + UUID::make() + ".tmp");
    struct Cleanup {
        fs::path path;
        // Runs on the normal way out and while an exception unwinds, so it uses the error_code
        // overload: a second exception thrown here would end the program. Removing a folder that
        // was not created yet is no error.
        ~Cleanup() {
            if (!path.empty()) {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        }
    } cleanup{staged};
    fs::path assetsFolder = staged / assetsName;
    ProjectStore::makeDirectory(assetsFolder);
    // std::map walks its names in ascending byte order.
    for (const auto& [name, source] : assets) {
        std::error_code error;
        fs::copy_file(source, assetsFolder / name, fs::copy_options::overwrite_existing, error);
        if (error) {
            throw StoreError::io("Cannot copy " + source.string() + " to " + (assetsFolder / name).string() + ": " +
                                 ErrorText::of(error));
        }
    }
    std::string text = JSONWriter::write(document(layers, tintedGround), {true, true});
    AtomicFile::write(text, staged / documentName);
    AtomicFolder::replace(target, staged);
    // Reached only when the replacement did not throw. The empty path switches the cleanup off.
    cleanup.path.clear();
}

std::optional<IconPackage::Contents> IconPackage::documentLayers(std::string_view document, const std::string& prefix) {
    json root;
    try {
        root = json::parse(document.begin(), document.end());
    } catch (const json::exception&) {
        return std::nullopt;
    }
    if (!root.is_object()) {
        return std::nullopt;
    }
    const json* groups = objectArray(root, "groups");
    if (!groups) {
        return std::nullopt;
    }
    Contents contents;
    for (const auto& group : *groups) {
        // A group whose name is missing or not a string is not the ground, so its layers go with
        // the others.
        bool isGround = stringMember(group, "name") == std::optional<std::string>("ground");
        const json* layers = objectArray(group, "layers");
        if (!layers) {
            continue;
        }
        for (const auto& object : *layers) {
            auto layer = readLayer(object, prefix);
            if (!layer) {
                continue;
            }
            if (isGround) {
                // With several readable layers in ground groups, the last one wins.
                contents.ground = std::move(*layer);
            } else {
                contents.layers.push_back(std::move(*layer));
            }
        }
    }
    return contents;
}

std::optional<IconPackage::Contents> IconPackage::layers(const fs::path& package, const fs::path& base) {
    auto bytes = FileBytes::readRegular(package / documentName);
    if (!bytes) {
        return std::nullopt;
    }
    // With base "/b" and package "/b/out/App.icon", the image "sun.png" reads back as
    // "out/App.icon/Assets/sun.png".
    return documentLayers(*bytes, relative(package, base) + "/" + assetsName + "/");
}

std::string IconPackage::relative(const fs::path& url, const fs::path& base) {
    std::string path = ProjectStore::standardized(url).string();
    // The slash at the end of the prefix keeps siblings apart: "/a/bc" does not lie below "/a/b".
    // A path equal to the base does not match either and comes back whole.
    std::string prefix = ProjectStore::standardized(base).string() + "/";
    if ( path.compare(0, prefix.size(), prefix) == 0) {
        return path.substr(prefix.size());
    }
    return path;
}

} // namespace korvanta
