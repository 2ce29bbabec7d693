/*
 * Turns the text of a plan into a checked LayerPlan, and keeps the current plan on disk with the
 * ones it replaced. Checking parses the text, lets one Checker gather problems and warnings over
 * the whole document, and builds the plan only when there are no problems; otherwise it throws
 * Invalid with the list. Storing is a separate path that does not check: it writes plan.json and,
 * when a different plan is already there, first moves that one to a numbered file in the rounds
 * folder. A caller that wants only valid plans on disk must therefore check before it stores.
 */
#include "core/Layers/PlanFile.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Base/AtomicFile.hpp"
#include "core/Base/FileBytes.hpp"
#include "core/Base/StoreError.hpp"
#include "core/Base/TextRules.hpp"

namespace korvanta {

using nlohmann::json;

namespace {

// For the plan's own dark, which is about the ground; a layer's dark takes other values and has
// the text after this one.
const char* const generalDark =
    "dark is \"generate\" (the image model draws a night ground), \"dim\" (the ground a step darker), "
    "\"invert\" (the ground's lightness flipped in code), {\"keep\": \"words\"} (the image model draws Dark's "
    "ground from your words) or {\"tone\": \"#rrggbb\"} (the ground recoloured to that colour in code)";

const char* const generalDarkCopy =
    "dark is \"invert\" (the layer's lightness flipped), \"pick\" (the layer in the pick's colour) or "
    "{\"tone\": \"#rrggbb\"} (the layer in that colour), each made in Dark's copy of the layer; or, with the "
    "user's consent, {\"draw\": \"words\"} (the image model draws Dark's copy from the words)";

const char* const darkToneText = "dark tone is a colour written #rrggbb, such as \"#1c1c1e\"";

// A member of an object, present whatever its value (null included); null when absent.
const json* present(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// This test and the three after it accept the null pointer that present returns, so an absent
// member and one of the wrong type both give false.
bool isBool(const json* value) { return value && value->is_boolean(); }

bool isTrue(const json* value) { return value && value->is_boolean() && value->get<bool>(); }

bool filled(const json* value) {
    return value && value->is_string() && !TextRules::trimmed(value->get_ref<const std::string&>()).empty();
}

bool isColour(const json* value) {
    return value && value->is_string() && LayerPlan::Dark::rgb(value->get_ref<const std::string&>()).has_value();
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : ", ") + items[i];
    }
    return text;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A finite whole double that a signed 64-bit integer holds exactly.
std::optional<std::int64_t> exactInteger(double d) {
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The bounds are uneven because -2^63 fits a signed 64-bit integer and 2^63 does not. Casting
    // a double outside them is undefined, so this test must come before the cast.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -limit || d >= limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

// One box number as {values} writes it: whole numbers as decimal integers, others as the
// shortest text that reads back as the same double.
std::string numberText(const json& value) {
    // is_number_integer is true of unsigned values as well, so the unsigned test comes first;
    // otherwise a number from 2^63 up would be written as a negative one.
    if (value.is_number_unsigned()) {
        return std::to_string(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        return std::to_string(value.get<std::int64_t>());
    }
    double d = value.get<double>();
    if (auto whole = exactInteger(d)) {
        return std::to_string(*whole);
    }
    char buffer[512];
    // A whole number gets this far only when it is outside the 64-bit range, such as 1e300, whose
    // fixed form has 301 digits. The largest double has 309, so the buffer holds the fixed form of
    // every finite whole double.
    bool whole = std::isfinite(d) && std::trunc(d) == d;
    auto result = whole ? std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed)
                        : std::to_chars(buffer, buffer + sizeof buffer, d);
    if (result.ec != std::errc()) {
        return "?";
    }
    return std::string(buffer, result.ptr);
}

// Judges the value and not the way it is written: 100.0 has no fraction and may stand in a box,
// 100.5 has one.
bool hasFraction(const json& value) {
    if (!value.is_number_float()) {
        return false;
    }
    double d = value.get<double>();
    return std::isfinite(d) && std::trunc(d) != d;
}

// The number as a tile coordinate, when it lies within 0...tile; nothing otherwise. Values
// outside the tile never reach integer arithmetic.
std::optional<std::int64_t> tileCoordinate(const json& value) {
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(PlanFile::tile) ? std::optional<std::int64_t>(static_cast<std::int64_t>(u))
                                                                : std::nullopt;
    }
    if (value.is_number_integer()) {
        auto i = value.get<std::int64_t>();
        return i >= 0 && i <= PlanFile::tile ? std::optional<std::int64_t>(i) : std::nullopt;
    }
    double d = value.get<double>();
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // as well. The range test also keeps the cast below within what an integer holds.
    if (!(d >= 0.0 && d <= static_cast<double>(PlanFile::tile)) || std::trunc(d) != d) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

// Walks one parsed plan and gathers its findings instead of stopping at the first. Problems keep
// the plan from being built; warnings are handed on with it. The private fields carry facts from
// one layer to the next and on to the tests that concern the plan as a whole. Nothing resets them,
// so each document needs a new Checker.
class Checker {
public:
    std::vector<std::string> problems;
    std::vector<std::string> warnings;

    // The order matters: checkLayers fills consentList_, heroList_ and shownInDefault_, which the
    // tests after it read. The root must be an object already, which check makes sure of.
    void run(const json& root) {
        checkGround(root);
        checkDark(root);
        checkLayers(root);
        checkChecks(root);
        // Two layers that are both only "dark" give two names in the list and a count of 0, which
        // is the problem meant here. With an empty list, a count of 0 comes from layers that are
        // missing, empty or malformed, and checkLayers has reported that already.
        if (!consentList_.empty() && shownInDefault_ == 0) {
            problems.push_back("every layer is only in Dark, so Default would show the ground alone");
        }
        checkConsent(root);
        if (heroList_.size() > 1) {
            warnings.push_back(std::to_string(heroList_.size()) + " layers are hero (" + joined(heroList_) +
                               "): hero marks the one main part, lifted in Clear and Tinted");
        }
        for (const auto& [key, value] : root.items()) {
            if (!PlanFile::knownKeys().contains(key)) {
                warnings.push_back("unknown key \"" + key + "\", kept and ignored by the build");
            }
        }
    }

private:
    // Maps a name to the index of the layer that first took it. A name refused by another rule is
    // not entered, so repeating it brings that rule's message again and not one about duplicates.
    std::map<std::string, std::size_t> names_;
    // The layers that need the user's consent because Dark shows other parts than Default, listed
    // by name, or by position when the name is not a string.
    std::vector<std::string> consentList_;
    std::vector<std::string> heroList_;
    // Counts the layers without only and those whose only is "light". A layer whose only is
    // invalid is not counted.
    std::size_t shownInDefault_ = 0;

    void checkGround(const json& root) {
        const json* ground = present(root, "ground");
        if (!ground || !ground->is_object()) {
            problems.push_back("ground is needed: an object with keep and remove");
            return;
        }
        if (!filled(present(*ground, "keep"))) {
            problems.push_back("ground.keep is needed: the background as it should stay");
        }
        if (!filled(present(*ground, "remove"))) {
            problems.push_back("ground.remove is needed: everything on the background, taken out");
        }
        // Object keys are held in ascending byte order, which is the order of their text.
        for (const auto& [key, value] : ground->items()) {
            if (!PlanFile::groundKeys().contains(key)) {
                warnings.push_back("ground has an unknown key \"" + key + "\", kept and ignored");
            }
        }
    }

    void checkDark(const json& root) {
        const json* dark = present(root, "dark");
        if (dark && dark->is_string()) {
            const auto& text = dark->get_ref<const std::string&>();
            if (text == "generate" || text == "dim" || text == "invert") {
                return;
            }
            // Only the bare word is refused. The object {"keep": "words"} is accepted further
            // down, so this case has a message of its own to tell the two apart.
            if (text == "keep") {
                problems.push_back("dark \"keep\" is gone: every icon gets its own Dark ground, \"dim\" for a "
                                   "ground that is dark already");
                return;
            }
            problems.push_back(generalDark);
            return;
        }
        // The plan's dark is required, so an absent one gets the same message as a number or a
        // list.
        if (!dark || !dark->is_object()) {
            problems.push_back(generalDark);
            return;
        }
        const json* keep = present(*dark, "keep");
        const json* tone = present(*dark, "tone");
        // Presence counts here, not the value: {"keep": null, "tone": "#1c1c1e"} has both and is
        // refused, although the tone alone would pass.
        if (keep && tone) {
            problems.push_back("dark has keep or tone, not both");
        } else if (keep) {
            if (!filled(keep)) {
                problems.push_back("dark keep is the words the image model draws Dark's ground from, not empty");
            }
        } else if (tone) {
            if (!isColour(tone)) {
                problems.push_back(darkToneText);
            }
        } else {
            problems.push_back(generalDark);
        }
        for (const auto& [key, value] : dark->items()) {
            if (key != "keep" && key != "tone") {
                warnings.push_back("dark has an unknown key \"" + key + "\", kept and ignored");
            }
        }
    }

    void checkLayers(const json& root) {
        const json* layers = present(root, "layers");
        if (!layers) {
            problems.push_back("layers is needed: the layers the image model draws, bottom to top");
            return;
        }
        if (!layers->is_array()) {
            problems.push_back("layers is not a list");
            return;
        }
        // A wrong count does not end the check: every entry is still examined, those past the
        // limit too, so one run shows the problems of all of them.
        if (layers->empty()) {
            problems.push_back("layers is empty: a plan draws at least one layer");
        } else if (layers->size() > PlanFile::maxLayers) {
            problems.push_back("layers has " + std::to_string(layers->size()) + ": at most 8, one image each");
        }
        for (std::size_t i = 0; i < layers->size(); ++i) {
            checkLayer((*layers)[i], i);
        }
    }

    // Checks one layer member by member and fills the fields that run reads afterwards. Only an
    // entry that is not an object ends it early, so one layer can add several problems.
    void checkLayer(const json& layer, std::size_t i) {
        const std::string position = "layers[" + std::to_string(i) + "]";
        if (!layer.is_object()) {
            problems.push_back(position + " is not an object");
            return;
        }
        const json* name = present(layer, "name");
        const bool nameIsString = name && name->is_string();
        // For the name "sun" at index 2, messages start with "layers[2] (sun)" while the lists
        // hold "sun". Without a string name both are "layers[2]".
        const std::string label = nameIsString ? position + " (" + name->get<std::string>() + ")" : position;
        const std::string listName = nameIsString ? name->get<std::string>() : position;

        // Name.
        if (nameIsString) {
            // The first rule that fails decides the message, so a name gets one at most.
            // "ground-dark" is thus reported as the ground's own name and not for its ending. A
            // name that passes every rule is entered for the layers after it.
            const auto& text = name->get_ref<const std::string&>();
            if (!PlanFile::validName(text)) {
                problems.push_back(label + " name is 1 to 32 of a-z, 0-9 and -");
            } else if (PlanFile::reservedNames().contains(text)) {
                problems.push_back(label + " name is the ground's own");
            } else if (endsWith(text, "-mono")) {
                problems.push_back(label + " name ends in -mono, which a layer's Mono image takes");
            } else if (endsWith(text, "-dark")) {
                problems.push_back(label + " name ends in -dark, which a layer's Dark image takes");
            } else if (auto taken = names_.find(text); taken != names_.end()) {
                problems.push_back(label + " has the same name as layers[" + std::to_string(taken->second) + "]");
            } else {
                names_.emplace(text, i);
            }
        } else if (name) {
            problems.push_back(label + " name is not a string");
        } else {
            problems.push_back(label + " has no name");
        }

        // What.
        if (const json* what = present(layer, "what")) {
            if (!filled(what)) {
                problems.push_back(label + " what is not a description");
            }
        } else {
            problems.push_back(label + " has no what");
        }

        // These members may be left out, but null is not the same as absent: {"shadow": null} is
        // reported. The same holds for the flags in the next loop.
        for (const char* key : {"without", "shadow"}) {
            const json* value = present(layer, key);
            if (value && !value->is_string()) {
                problems.push_back(label + " " + key + " is not a string");
            }
        }
        for (const char* key : {"soft", "hero", "grey", "match"}) {
            const json* value = present(layer, key);
            if (value && !isBool(value)) {
                problems.push_back(label + " " + key + " is true or false");
            }
        }

        // Key: the one named, magenta when absent, none when it names no key.
        std::optional<LayerPlan::Key> key = LayerPlan::Key::magenta;
        if (const json* raw = present(layer, "key")) {
            key = raw->is_string() ? LayerPlan::keyNamed(raw->get_ref<const std::string&>()) : std::nullopt;
            if (!key) {
                problems.push_back(label + " key is \"magenta\", \"black\" or \"clear\"");
            }
        }

        const json* box = present(layer, "box");
        if (box) {
            // The box of any layer is checked, but only the key "clear" requires one.
            checkBox(*box, label);
        } else if (key == LayerPlan::Key::clear) {
            problems.push_back(label + " is key \"clear\" without a box: alone on transparency Codex tends to move "
                                       "and enlarge a part, and the box puts it back");
        }
        // A layer without a key counts as magenta, so soft alone brings this warning. A key that
        // names none leaves the optional empty, which equals neither magenta nor clear, so it
        // brings only its own problem.
        if (isTrue(present(layer, "soft")) && key == LayerPlan::Key::magenta) {
            warnings.push_back(label +
                               " is soft on magenta: a glow keyed off magenta gets coloured rings; key it on black");
        }

        const json* dark = present(layer, "dark");
        if (dark) {
            // The texts come without a label because darkCopyProblems knows only the value, not
            // the layer it belongs to.
            for (const auto& text : PlanFile::darkCopyProblems(*dark)) {
                problems.push_back(label + " " + text);
            }
            // Looks at the presence of draw and not at its words, so {"draw": ""} is reported as
            // empty and still counts as needing consent.
            if (dark->is_object() && dark->contains("draw")) {
                consentList_.push_back(listName);
            }
        }

        const json* only = present(layer, "only");
        if (!only) {
            ++shownInDefault_;
        } else if (!only->is_string() ||
                   !LayerPlan::onlyNamed(only->get_ref<const std::string&>()).has_value()) {
            problems.push_back(label + " only is \"light\" (in Default, Clear and Tinted, hidden in Dark) or "
                                       "\"dark\" (in Dark only)");
        } else {
            // Both values of only need consent, "light" as well as "dark", since either makes the
            // two appearances show different parts.
            consentList_.push_back(listName);
            const bool light = only->get_ref<const std::string&>() == "light";
            if (light) {
                ++shownInDefault_;
                if (dark) {
                    problems.push_back(label + " is only in Default, so it has no Dark image: leave out its dark");
                }
            } else {
                if (dark) {
                    problems.push_back(label + " is only in Dark, so it is its own Dark image: leave out its dark");
                }
                // Each reason completes the sentence "is only in Dark, and hero ...", so it must
                // start with a verb. A flag that is false passes; one that is not a boolean has
                // been reported above.
                static const std::pair<const char*, const char*> reasons[] = {
                    {"hero", "lifts a part in Clear and Tinted, which show Default's layers"},
                    {"soft", "sets a glow's strength against the pick, which does not have it"},
                    {"match", "takes the pick's colour, which the pick does not have"},
                };
                for (const auto& [flag, reason] : reasons) {
                    if (isTrue(present(layer, flag))) {
                        problems.push_back(label + " is only in Dark, and " + flag + " " + reason);
                    }
                }
            }
        }
        if (isTrue(present(layer, "hero"))) {
            heroList_.push_back(listName);
        }

        for (const auto& [member, value] : layer.items()) {
            if (!PlanFile::layerKeys().contains(member)) {
                warnings.push_back(label + " has an unknown key \"" + member + "\", kept and ignored");
            }
        }
    }

    // Tests the shape, then fractions, then the range, and returns at the first that fails, so a
    // box gets one message. [0, 0, 100.5, 2000] is reported for its fraction and not for 2000.
    void checkBox(const json& box, const std::string& label) {
        bool shaped = box.is_array() && box.size() == 4;
        if (shaped) {
            for (const auto& element : box) {
                shaped = shaped && element.is_number();
            }
        }
        if (!shaped) {
            problems.push_back(label + " box is not [x0, y0, x1, y1]");
            return;
        }
        std::string values;
        bool fractional = false;
        for (std::size_t n = 0; n < 4; ++n) {
            values += (n == 0 ? "" : ", ") + numberText(box[n]);
            fractional = fractional || hasFraction(box[n]);
        }
        if (fractional) {
            problems.push_back(label + " box [" + values + "] is not four whole numbers");
            return;
        }
        auto x0 = tileCoordinate(box[0]);
        auto y0 = tileCoordinate(box[1]);
        auto x1 = tileCoordinate(box[2]);
        auto y1 = tileCoordinate(box[3]);
        // The empty results are tested first because reading an empty optional is undefined. The
        // strict comparisons refuse a box without area: [10, 10, 10, 40] fails since x0 equals x1,
        // while an edge at the full tile size passes.
        if (!x0 || !y0 || !x1 || !y1 || !(*x0 < *x1) || !(*y0 < *y1)) {
            problems.push_back(label + " box [" + values +
                               "] needs 0 <= x0 < x1 <= 1024 and 0 <= y0 < y1 <= 1024");
        }
    }

    // The list may be left out. When it is too long its entries are still examined, so empty
    // sentences show up in the same run.
    void checkChecks(const json& root) {
        const json* checks = present(root, "checks");
        if (!checks) {
            return;
        }
        if (!checks->is_array()) {
            problems.push_back("checks is a list of sentences, each a thing the pick must keep");
            return;
        }
        if (checks->size() > PlanFile::maxChecks) {
            problems.push_back("checks has " + std::to_string(checks->size()) +
                               ": at most 8, the few things the pick must keep");
        }
        for (std::size_t i = 0; i < checks->size(); ++i) {
            if (!filled(&(*checks)[i])) {
                problems.push_back("checks[" + std::to_string(i) +
                                   "] is not a sentence: say what must survive from the pick");
            }
        }
    }

    // Reads consentList_, so it must run after checkLayers. An empty consent is a problem even
    // when no layer needs one; a filled one that no layer needs is only a warning. Whether the
    // words really agree is not judged.
    void checkConsent(const json& root) {
        const json* consent = present(root, "consent");
        if (consent && !filled(consent)) {
            problems.push_back("consent is the user's own words agreeing, not empty");
        } else if (!consent && !consentList_.empty()) {
            problems.push_back(joined(consentList_) +
                               " make Dark show other parts than Default (\"only\", or \"dark\": {\"draw\": ...}). "
                               "That is a last resort: ask the user first, and put their reply, in their own words, "
                               "in \"consent\"");
        } else if (consent && consentList_.empty()) {
            warnings.push_back(
                "consent is kept, but no layer needs it: none has \"only\" or \"dark\": {\"draw\": ...}");
        }
    }
};

} // namespace

// Each of these sets is built once, on first use, even when several threads ask together, and the
// reference stays valid until the program's statics are destroyed.
const std::set<std::string>& PlanFile::reservedNames() {
    static const std::set<std::string> names{"ground", "ground-dark"};
    return names;
}

const std::set<std::string>& PlanFile::knownKeys() {
    static const std::set<std::string> keys{"ground", "dark", "layers", "checks", "consent"};
    return keys;
}

const std::set<std::string>& PlanFile::groundKeys() {
    static const std::set<std::string> keys{"keep", "remove"};
    return keys;
}

// A member that checkLayer learns to read must be added here as well, or plans that use it are
// warned about an unknown key.
const std::set<std::string>& PlanFile::layerKeys() {
    static const std::set<std::string> keys{"name", "what", "without", "shadow", "key",  "box",
                                            "soft", "hero", "grey",    "match",  "dark", "only"};
    return keys;
}

// The loop reads problems_ and not the parameter, which has been moved from and no longer holds
// the list. The description is built once here, with each problem on its own line.
PlanFile::Invalid::Invalid(std::vector<std::string> problems) : problems_(std::move(problems)) {
    description_ = "plan.json is not valid:";
    for (const auto& problem : problems_) {
        description_ += "\n  - " + problem;
    }
}

// The size counts bytes, which here is the same as characters because only ASCII passes the loop.
// The explicit ranges do not depend on the locale.
bool PlanFile::validName(std::string_view name) {
    if (name.empty() || name.size() > 32) {
        return false;
    }
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    return true;
}

// Returns one text at most; an empty list means the value is valid.
std::vector<std::string> PlanFile::darkCopyProblems(const json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "invert" || text == "pick") {
            return {};
        }
        return {generalDarkCopy};
    }
    // Exactly one member is allowed, so {"tone": "#1c1c1e", "note": "x"} gets the general text.
    // The plan's own dark is more lenient and only warns about a member it does not know.
    if (value.is_object() && value.size() == 1) {
        if (const json* tone = present(value, "tone")) {
            return isColour(tone) ? std::vector<std::string>{} : std::vector<std::string>{darkToneText};
        }
        if (const json* draw = present(value, "draw")) {
            if (filled(draw)) {
                return {};
            }
            return {"dark draw is the words the image model draws the layer's Dark copy from, not empty"};
        }
    }
    return {generalDarkCopy};
}

PlanFile::Checked PlanFile::check(std::string_view data) {
    // The last argument keeps the parser from throwing; broken text comes back as a discarded
    // value, which the next test turns into Invalid.
    json root = json::parse(data.begin(), data.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        throw Invalid({"it is not a JSON object"});
    }
    Checker checker;
    checker.run(root);
    if (!checker.problems.empty()) {
        throw Invalid(std::move(checker.problems));
    }
    // The reader has its own rules and may refuse what the Checker let pass. Its error is turned
    // into Invalid, so a caller has one type to catch for a plan that cannot be used.
    try {
        return {LayerPlan::fromJSON(root), std::move(checker.warnings)};
    } catch (const LayerPlan::ReadError& error) {
        throw Invalid({"it does not read as a plan: " + error.description()});
    }
}

// Store.

namespace {

namespace fs = std::filesystem;

// A folder that exists already is not an error for create_directories, so this can be called
// before every write.
void createFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw StoreError::io("Cannot create " + folder.string() + StoreError::errnoSuffix(error.value()));
    }
}

// The whole file, or nothing when there is none or it cannot be read.
std::optional<std::string> readWhole(const fs::path& path) { return FileBytes::read(path); }

// The number of a round file name "plan-<digits>.json", when it fits.
std::optional<std::int64_t> roundNumber(std::string_view name) {
    constexpr std::string_view prefix = "plan-";
    constexpr std::string_view suffix = ".json";
    // The <= asks for at least one digit: "plan-.json" is 10 bytes, 5 of prefix and 5 of suffix,
    // and is refused. "plan-12.json" is 12 bytes and leaves 2 for the digits.
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        !endsWith(name, suffix)) {
        return std::nullopt;
    }
    std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // from_chars would also take a minus sign and read "plan--3.json" as -3, so everything but
    // digits is refused first.
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::int64_t number = 0;
    auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Digits too many for 64 bits end in an error here, so such a file is ignored in the numbering
    // instead of breaking it.
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

// One more than the highest round number in the folder; 1 when there is none or the folder
// cannot be listed. Nothing when the numbers are used up.
std::optional<std::int64_t> nextRoundNumber(const fs::path& rounds) {
    std::int64_t highest = 0;
    std::error_code error;
    fs::directory_iterator it(rounds, error);
    // An error while listing ends the loop with the highest number seen so far. The result may
    // then be too low, which moveToRound makes up for by stepping past names that are taken.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (auto number = roundNumber(it->path().filename().string())) {
            // Compared as numbers, so plan-10 ranks above plan-9. Gaps are not filled: with rounds
            // 2 and 9 the next is 10.
            highest = std::max(highest, *number);
        }
    }
    if (highest == std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return highest + 1;
}

// Writes the form that roundNumber reads. The two must change together, or stored rounds would no
// longer be counted.
fs::path roundPath(const fs::path& rounds, std::int64_t number) {
    return rounds / ("plan-" + std::to_string(number) + ".json");
}

// Renames source to destination unless destination exists (as anything, a dangling link
// included). Returns 0 or the errno; EEXIST when the name is taken.
int renameNoReplace(const fs::path& source, const fs::path& destination) {
    // The kernel tests the name and renames in one step, so nothing can take the name in between.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    int error = errno;
    // These errors say that the call or its flag is not offered here, and lead on to the next way.
    // Every other one, EEXIST included, is the answer.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP && error != EOPNOTSUPP) {
        return error;
    }
    // A file system without the no-replace rename: a hard link refuses a taken name too.
    if (::link(source.c_str(), destination.c_str()) == 0) {
        ::unlink(source.c_str());
        return 0;
    }
    error = errno;
    // EEXIST means the name is taken. EPERM, ENOTSUP and EOPNOTSUPP are read as hard links not
    // being offered, and only they lead on to the last way.
    if (error == EEXIST || (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP)) {
        return error;
    }
    // Neither is offered: look before renaming.
    struct stat status;
    // lstat looks at the link itself; stat would follow a dangling link and report that nothing is
    // there.
    if (::lstat(destination.c_str(), &status) == 0) {
        return EEXIST;
    }
    return ::rename(source.c_str(), destination.c_str()) == 0 ? 0 : errno;
}

} // namespace

// The number is only where the search starts: with plan-3.json and plan-4.json present, a start at
// 3 ends at plan-5.json. The caller must therefore use the returned path. An error other than a
// taken name throws, with the plan still in its old place.
fs::path PlanFile::moveToRound(const fs::path& planFile, const fs::path& rounds, std::int64_t number) {
    for (;;) {
        fs::path round = roundPath(rounds, number);
        int error = renameNoReplace(planFile, round);
        if (error == 0) {
            return round;
        }
        if (error != EEXIST) {
            throw StoreError::io("Cannot move " + planFile.string() + " to " + round.string() +
                                 StoreError::errnoSuffix(error));
        }
        // Tested before the increment, since overflow of a signed integer is undefined.
        if (number == std::numeric_limits<std::int64_t>::max()) {
            throw StoreError::io("Cannot move " + planFile.string() + " to " + rounds.string() +
                                 ": no round number is free");
        }
        ++number;
    }
}

// Compares content and not layout: {"a":1} and { "a": 1.0 } are the same, and the order of members
// does not matter, while the order in a list does.
bool PlanFile::sameJSON(std::string_view a, std::string_view b) {
    json left = json::parse(a.begin(), a.end(), nullptr, false);
    json right = json::parse(b.begin(), b.end(), nullptr, false);
    auto container = [](const json& value) { return !value.is_discarded() && (value.is_object() || value.is_array()); };
    // Text that does not parse, or holds a lone scalar, is compared byte by byte, so there 1 and
    // 1.0 differ.
    if (!container(left) || !container(right)) {
        return a == b;
    }
    // Compared with an explicit stack: a deeply nested file must not exhaust the call stack.
    std::vector<std::pair<const json*, const json*>> pending{{&left, &right}};
    // The pointers lead into left and right, which stay unchanged during the loop. One pair that
    // differs settles the answer; running out of pairs means equal.
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->is_object()) {
            if (!y->is_object() || x->size() != y->size()) {
                return false;
            }
            // The sizes are equal, so finding every key of x in y proves that the key sets match,
            // and no pass the other way is needed.
            for (auto it = x->begin(); it != x->end(); ++it) {
                auto other = y->find(it.key());
                if (other == y->end()) {
                    return false;
                }
                pending.emplace_back(&*it, &*other);
            }
        } else if (x->is_array()) {
            if (!y->is_array() || x->size() != y->size()) {
                return false;
            }
            for (std::size_t i = 0; i < x->size(); ++i) {
                pending.emplace_back(&(*x)[i], &(*y)[i]);
            }
        } else if (y->is_object() || y->is_array() || !(*x == *y)) {
            // Scalars: numbers compare by value across integer and floating forms.
            return false;
        }
    }
    return true;
}

// Returns where the former plan went, or nothing when none was moved, which is so for a first plan
// and for one with the same content.
std::optional<fs::path> PlanFile::store(std::string_view data, const fs::path& folder) {
    const fs::path planFile = folder / "plan.json";
    createFolder(folder);

    std::string bytes(data);
    // The file ends in a line break even when the data does not; empty data becomes a single line
    // break.
    if (bytes.empty() || bytes.back() != '\n') {
        bytes += '\n';
    }

    std::optional<std::string> existing = readWhole(planFile);
    if (!existing) {
        AtomicFile::write(bytes, planFile);
        return std::nullopt;
    }
    // A plan that differs only in layout leaves the file and its bytes as they are. The byte test
    // serves text that is not a JSON object or list: with "abc" given and "abc" plus a line break
    // stored, sameJSON says no, but bytes has the break added and matches.
    if (sameJSON(*existing, data) || *existing == bytes) {
        return std::nullopt;
    }

    const fs::path rounds = folder / "rounds";
    createFolder(rounds);
    std::optional<std::int64_t> number = nextRoundNumber(rounds);
    if (!number) {
        throw StoreError::io("Cannot move " + planFile.string() + " to " + rounds.string() +
                             ": no round number is free");
    }

    // The new plan is written whole beside the current one before the current one moves, so a
    // failed write leaves the current plan where it was.
    const fs::path staged = AtomicFile::temporaryPath(planFile);
    AtomicFile::write(bytes, staged);
    fs::path round;
    try {
        round = moveToRound(planFile, rounds, *number);
    } catch (...) {
        ::unlink(staged.c_str());
        throw;
    }
    // plan.json has moved to the round by now, so this rename puts the staged file under a free
    // name.
    if (::rename(staged.c_str(), planFile.c_str()) != 0) {
        // Saved at once, because unlink and the move back can both change errno before the message
        // is built.
        int error = errno;
        ::unlink(staged.c_str());
        // Moving back without replacing leaves alone a plan.json that has appeared in the
        // meantime.
        renameNoReplace(round, planFile); // puts the current plan back
        throw StoreError::io("Cannot rename " + staged.string() + " to " + planFile.string() +
                             StoreError::errnoSuffix(error));
    }
    return round;
}

} // namespace korvanta
