#include "cli/Commands/SheetCommand.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "cli/Base/CommandFailure.hpp"
#include "cli/Base/IconName.hpp"
#include "cli/Base/ProjectLocator.hpp"
#include "core/Base/NumberText.hpp"
#include "core/Base/UserFolders.hpp"
#include "core/Generator/IconRender.hpp"
#include "core/Layers/LayerBox.hpp"
#include "core/Layers/LayerCompare.hpp"
#include "core/Layers/LayerImage.hpp"

namespace korvanta::cli {

namespace fs = std::filesystem;

std::vector<std::string> SheetCommand::usage() const {
    return {"korvanta sheet ITEM... [--columns N] [--cell PX] [--out FILE]",
            "korvanta sheet --grid ITEM [--step 64] [--label-every 256] [--box X0,Y0,X1,Y1] [--out FILE]",
            "korvanta sheet --zoom X0,Y0,X1,Y1 ITEM... [--min-side 512] [--out FILE]",
            "korvanta sheet --compare PICK OTHER [--label NAME] [--out FILE]"};
}

std::string SheetCommand::description() const {
    return "ITEM is a set (every live icon, labelled by slug), SET/SLUG (its icon.png) or an image file.\n"
           "--grid and --zoom work in an icon's 1024 tile frame, the frame of plan boxes; a file in its\n"
           "own pixels. Prints the sheet's absolute path (--compare also the score and the regions).";
}

std::vector<OptionSpec> SheetCommand::options() const {
    return {
        {"columns", "N", "icons per row (default 4)"},
        {"cell", "PX", "side of one cell (default 256)"},
        {"grid", "", "draw a labelled grid over one item"},
        {"step", "PX", "grid step (default 64)"},
        {"label-every", "PX", "grid label spacing (default 256)"},
        {"box", "X0,Y0,X1,Y1", "outline a box on the grid"},
        {"zoom", "X0,Y0,X1,Y1", "zoom into one box of every item"},
        {"min-side", "PX", "the zoomed box's least side (default 512)"},
        {"compare", "", "compare OTHER against PICK"},
        {"label", "NAME", "the label of OTHER in a compare"},
        {"out", "FILE", "where to write the sheet (default: the scratch folder)"},
        {"json", "", "print one JSON object: sheet, and score and regions of a compare"},
        ProjectLocator::option(),
    };
}

namespace {

struct Item {
    std::string label;
    fs::path file;
    bool icon = false;
    // The icon's SET/SLUG, empty for a file.
    std::string id;
    // Listed by naming its set: one that cannot be read is left out of the sheet, not fatal.
    bool fromSet = false;
};

LayerBox parseBox(const std::string& option, const std::string& text) {
    std::vector<int> values;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int value = 0;
        auto [at, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || at != part.data() + part.size()) {
            values.clear();
            break;
        }
        values.push_back(value);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    auto box = LayerBox::make(values);
    if (!box) {
        throw CommandFailure::usage("--" + option + " must be X0,Y0,X1,Y1 with X1 > X0 and Y1 > Y0, not \"" + text +
                                    "\"");
    }
    return *box;
}

std::vector<Item> resolve(const Invocation& invocation, const std::unique_ptr<ProjectStore>& store,
                          const std::string& text) {
    fs::path given = fs::path(text).is_absolute() ? fs::path(text) : invocation.workingDirectory / text;
    if (ProjectStore::isRegularFile(given)) {
        return {{given.filename().string(), ProjectStore::standardized(given), false, {}, false}};
    }
    if (text.rfind("set-", 0) == 0) {
        if (text.find('/') != std::string::npos) {
            IconName name = IconName::parse(text);
            auto snapshot = store->readIcon(name.set, name.slug);
            return {{name.slug, snapshot.imageURL, true, name.id(), false}};
        }
        std::string set = IconName::parseSet(text);
        std::vector<Item> items;
        for (const auto& snapshot : store->readIcons(set)) {
            if (!snapshot.icon.archived) {
                items.push_back({snapshot.icon.slug, snapshot.imageURL, true, set + "/" + snapshot.icon.slug, true});
            }
        }
        if (items.empty()) {
            throw CommandFailure::failed("Set " + set + " has no icons to show");
        }
        return items;
    }
    throw CommandFailure::usage("\"" + text + "\" is neither an image file, a set nor SET/SLUG");
}

LayerImage load(const Item& item, bool tileFrame) {
    LayerImage image = [&] {
        try {
            return LayerImage::read(item.file);
        } catch (const LayerImage::Failure& failure) {
            // An icon's image file is always icon.png: the icon is what names it.
            throw LayerImage::Failure(item.id.empty() ? failure.description() : item.id + ": " + failure.description());
        }
    }();
    if (tileFrame && item.icon && image.isSquare()) {
        return LayerImage::tile(image).tile;
    }
    return image;
}

// The items' images for a sheet of several: an icon listed through its set that cannot be read is
// named on standard error and left out; any other item that cannot be read fails the sheet, as
// does a sheet with nothing left to draw. With a cell, each image is kept only as the thumbnail
// that cell shows.
std::vector<LayerImage::Item> loadAll(Invocation& invocation, const std::vector<Item>& items, bool tileFrame,
                                      std::optional<int> cell = std::nullopt) {
    std::vector<LayerImage::Item> loaded;
    for (const auto& item : items) {
        try {
            LayerImage image = load(item, tileFrame);
            loaded.emplace_back(item.label, cell ? image.thumbnail(*cell) : std::move(image));
        } catch (const LayerImage::Failure& failure) {
            if (!item.fromSet) {
                throw;
            }
            invocation.output.warning("left out " + failure.description());
        }
    }
    if (loaded.empty()) {
        throw CommandFailure::failed("No image of the sheet could be read");
    }
    return loaded;
}

fs::path outputPath(const Invocation& invocation, const std::string& kind) {
    if (auto out = invocation.arguments.value("out")) {
        fs::path path = fs::path(*out).is_absolute() ? fs::path(*out) : invocation.workingDirectory / *out;
        return ProjectStore::standardized(path);
    }
    const fs::path scratch = UserFolders::scratchFolder(invocation.environment);
    // The sheet is read after the tool ends.
    UserFolders::keepOwnScratch(scratch);
    fs::path folder = scratch / "sheets";
    UserFolders::ensurePrivateFolder(folder);
    return folder / (kind + "-" + IconRender::jobID("") + ".png");
}

} // namespace

ExitCode SheetCommand::run(Invocation& invocation) {
    const Arguments& arguments = invocation.arguments;
    const auto& words = arguments.positionals();
    const int modes = (arguments.has("grid") ? 1 : 0) + (arguments.has("zoom") ? 1 : 0) + (arguments.has("compare") ? 1 : 0);
    if (modes > 1) {
        throw CommandFailure::usage("give at most one of --grid, --zoom and --compare");
    }
    if (words.empty()) {
        throw CommandFailure::usage("name at least one ITEM");
    }
    // A project is needed only for set and icon items.
    std::unique_ptr<ProjectStore> store;
    for (const auto& word : words) {
        fs::path given = fs::path(word).is_absolute() ? fs::path(word) : invocation.workingDirectory / word;
        if (!ProjectStore::isRegularFile(given) && !store) {
            store = ProjectLocator::require(invocation);
        }
    }
    std::vector<Item> items;
    for (const auto& word : words) {
        for (auto& item : resolve(invocation, store, word)) {
            items.push_back(std::move(item));
        }
    }

    LayerImage sheet(1, LayerImage::Pixel{0, 0, 0, 0});
    std::string kind = "sheet";
    std::string extra;
    nlohmann::json reply = nlohmann::json::object();
    if (arguments.has("grid")) {
        if (items.size() != 1) {
            throw CommandFailure::usage("--grid takes one item");
        }
        std::optional<LayerBox> box;
        if (auto text = arguments.value("box")) {
            box = parseBox("box", *text);
        }
        const int step = static_cast<int>(arguments.integer("step", 64, 4, 1024));
        const int labelEvery = static_cast<int>(arguments.integer("label-every", 256, step, 4096));
        sheet = load(items.front(), true).gridOverlay(step, labelEvery, box);
        kind = "grid";
    } else if (arguments.has("zoom")) {
        LayerBox box = parseBox("zoom", *arguments.value("zoom"));
        std::vector<LayerImage::Item> list = loadAll(invocation, items, true);
        sheet = LayerImage::zoom(list, box, static_cast<int>(arguments.integer("min-side", 512, 16, 4096)));
        kind = "zoom";
    } else if (arguments.has("compare")) {
        if (items.size() != 2) {
            throw CommandFailure::usage("--compare takes PICK and OTHER");
        }
        LayerImage pick = load(items[0], true);
        LayerImage other = load(items[1], true);
        auto result = LayerCompare::compare(pick, other);
        sheet = LayerCompare::picture(pick, other, arguments.value("label").value_or(items[1].label), result);
        kind = "compare";
        extra = "score " + NumberText::fixed(result.score, 3);
        reply["score"] = std::round(result.score * 1000) / 1000;
        reply["regions"] = nlohmann::json::array();
        for (std::size_t i = 0; i < result.regions.size() && i < 3; ++i) {
            const auto& box = result.regions[i].box;
            extra += "\nregion " + std::to_string(i + 1) + ": " + std::to_string(box.x0) + "," + std::to_string(box.y0) +
                     "," + std::to_string(box.x1) + "," + std::to_string(box.y1);
            reply["regions"].push_back({box.x0, box.y0, box.x1, box.y1});
        }
    } else {
        const auto columns = static_cast<std::size_t>(arguments.integer("columns", 4, 1, 32));
        const int cell = static_cast<int>(arguments.integer("cell", 256, 32, 2048));
        // Each picture is cut down to its cell as it is read, so a sheet of many renders holds
        // one full-size picture at a time.
        std::vector<std::vector<LayerImage::Item>> rows;
        for (auto& item : loadAll(invocation, items, false, cell)) {
            if (rows.empty() || rows.back().size() == columns) {
                rows.emplace_back();
            }
            rows.back().push_back(std::move(item));
        }
        sheet = LayerImage::sheet(rows, cell);
    }
    fs::path out = outputPath(invocation, kind);
    sheet.write(out);
    if (arguments.has("json")) {
        reply["sheet"] = out.string();
        invocation.output.json(reply);
        return ExitCode::done;
    }
    invocation.output.line(out.string());
    if (!extra.empty()) {
        invocation.output.line(extra);
    }
    return ExitCode::done;
}

} // namespace korvanta::cli
