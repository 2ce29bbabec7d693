/*
 * Turns plan.json text into a LayerPlan and a LayerPlan back into text. Reading runs from read
 * through fromJSON to a reader for each kind of nested value, with small helpers that take a path
 * such as layers[2].name for the error message. The first value found to break a rule ends the
 * read with a ReadError, so a caller gets a whole plan or none. Writing mirrors this from encoded
 * through toJSON, leaving out unset options, false flags and an empty list of checks, which
 * reading fills in again.
 */
#include "core/Layers/LayerPlan.hpp"

#include <cmath>
#include <limits>

#include "core/Base/JSONWriter.hpp"

namespace korvanta {

using nlohmann::json;

namespace {

// Being noreturn, it lets a check stand without an else branch: required can dereference its
// pointer right after the test.
[[noreturn]] void fail(const std::string& description) { throw LayerPlan::ReadError(description); }

// A member of an object, or null when the key is absent or holds null.
const json* member(const json& object, const char* key) {
    // On a value that is not an object, find gives end(), so the result is null there too. Readers
    // check is_object first so that a wrong kind is reported as such and not as a missing key.
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    // The pointer leads into object itself, so it holds only while that object lives and is not
    // changed.
    return &*it;
}

// A null counts as missing here too, since member treats both alike: a first layer with "name":
// null fails with "layers[0].name is missing".
const json& required(const json& object, const char* key, const std::string& path) {
    const json* value = member(object, key);
    if (!value) {
        fail(path + " is missing");
    }
    return *value;
}

std::string stringValue(const json& value, const std::string& path) {
    // On another kind get would throw the library's own type error, so the kind is tested first to
    // keep the failure a ReadError.
    if (!value.is_string()) {
        fail(path + " is not a string");
    }
    return value.get<std::string>();
}

std::string requiredString(const json& object, const char* key, const std::string& path) {
    return stringValue(required(object, key, path), path);
}

// Only an absent key or null gives nothing. A value of the wrong kind still fails, and an empty
// string comes back as a set value.
std::optional<std::string> optionalString(const json& object, const char* key, const std::string& path) {
    const json* value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    return stringValue(*value, path);
}

bool optionalBool(const json& object, const char* key, const std::string& path) {
    const json* value = member(object, key);
    if (!value) {
        return false;
    }
    // Nothing is converted: 1 or "true" fails here.
    if (!value->is_boolean()) {
        fail(path + " is not true or false");
    }
    return value->get<bool>();
}

const json& objectValue(const json& value, const std::string& path) {
    if (!value.is_object()) {
        fail(path + " is not an object");
    }
    return value;
}

// A JSON number as a signed 64-bit integer, when it is whole and fits.
std::optional<std::int64_t> wholeNumber(const json& value) {
    // Unsigned has to be tested first: the library's is_number_integer is true for unsigned values
    // as well, and reading one above 2^63 - 1 as signed would wrap to a negative number.
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    // A number written with a fraction or an exponent arrives as a double: 512.0 becomes 512,
    // while 512.5 gives nothing.
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^63 is exact as a double; every whole double in [-2^63, 2^63) fits.
        constexpr double limit = 9223372036854775808.0;
        // The range must be settled before the cast below, because casting a double outside the
        // 64-bit range is undefined. The upper test is >= since 2^63 is one too large, while -2^63
        // just fits.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -limit || d >= limit) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

LayerPlan::Dark readDark(const json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "generate") {
            return LayerPlan::Dark::generate();
        }
        if (text == "dim") {
            return LayerPlan::Dark::dim();
        }
        if (text == "invert") {
            return LayerPlan::Dark::invert();
        }
        fail("dark " + text);
    }
    if (!value.is_object()) {
        fail("dark is not a string or an object");
    }
    // keep is looked up first, so an object with both keep and tone becomes describe and its tone
    // is not read. With neither key, the last line reports dark.tone as missing.
    if (auto words = optionalString(value, "keep", "dark.keep")) {
        return LayerPlan::Dark::describe(std::move(*words));
    }
    return LayerPlan::Dark::tone(requiredString(value, "tone", "dark.tone"));
}

LayerPlan::Layer::DarkCopy readDarkCopy(const json& value, const std::string& path) {
    using DarkCopy = LayerPlan::Layer::DarkCopy;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "invert") {
            return DarkCopy::invert();
        }
        if (text == "pick") {
            return DarkCopy::pick();
        }
        fail("dark " + text);
    }
    if (!value.is_object()) {
        fail(path + " is not a string or an object");
    }
    // The worded form wins here as in readDark: draw hides a tone beside it, and an object with
    // neither fails on the missing tone.
    if (auto words = optionalString(value, "draw", path + ".draw")) {
        return DarkCopy::draw(std::move(*words));
    }
    return DarkCopy::tone(requiredString(value, "tone", path + ".tone"));
}

LayerPlan::Box readBox(const json& value, const std::string& path) {
    if (!value.is_array()) {
        fail(path + " is not a list");
    }
    std::int64_t numbers[4] = {0, 0, 0, 0};
    std::size_t count = 0;
    // The loop goes through the whole list, storing the first four numbers but counting them all.
    // [0, 0, 64, 64, 9] therefore ends with a count of 5 and is refused, without a write past the
    // array.
    for (const auto& element : value) {
        auto number = wholeNumber(element);
        if (!number) {
            fail("box values are whole numbers");
        }
        if (count < 4) {
            numbers[count] = *number;
        }
        ++count;
    }
    if (count != 4) {
        fail("a box is [x0, y0, x1, y1]");
    }
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

LayerPlan::Layer readLayer(const json& value, const std::string& path) {
    // Called for its check alone; the lookups below rely on value being an object.
    objectValue(value, path);
    LayerPlan::Layer layer;
    layer.name = requiredString(value, "name", path + ".name");
    layer.what = requiredString(value, "what", path + ".what");
    layer.without = optionalString(value, "without", path + ".without");
    layer.shadow = optionalString(value, "shadow", path + ".shadow");
    // Without this key the layer keeps the struct's default, magenta. A name that is present must
    // match exactly, so "Black" fails.
    if (auto raw = optionalString(value, "key", path + ".key")) {
        auto key = LayerPlan::keyNamed(*raw);
        if (!key) {
            fail(path + ".key \"" + *raw + "\" is not magenta, black or clear");
        }
        layer.key = *key;
    }
    if (const json* box = member(value, "box")) {
        layer.box = readBox(*box, path + ".box");
    }
    layer.soft = optionalBool(value, "soft", path + ".soft");
    layer.hero = optionalBool(value, "hero", path + ".hero");
    layer.grey = optionalBool(value, "grey", path + ".grey");
    layer.match = optionalBool(value, "match", path + ".match");
    if (const json* dark = member(value, "dark")) {
        layer.dark = readDarkCopy(*dark, path + ".dark");
    }
    // Absent stays unset, which means the layer is not limited to some appearances; there is no
    // third name for that.
    if (auto raw = optionalString(value, "only", path + ".only")) {
        auto only = LayerPlan::onlyNamed(*raw);
        if (!only) {
            fail(path + ".only \"" + *raw + "\" is not light or dark");
        }
        layer.only = *only;
    }
    return layer;
}

// The reverse of readDark. The case that breaks shares the final return, so the function returns a
// value on every path.
json darkJSON(const LayerPlan::Dark& dark) {
    switch (dark.kind) {
    case LayerPlan::Dark::Kind::describe:
        // The library takes a braced list of pairs that each start with a string as an object, so
        // this gives {"keep": "..."} and not a nested array.
        return json{{"keep", dark.text}};
    case LayerPlan::Dark::Kind::tone:
        return json{{"tone", dark.text}};
    case LayerPlan::Dark::Kind::generate:
        return "generate";
    case LayerPlan::Dark::Kind::dim:
        return "dim";
    case LayerPlan::Dark::Kind::invert:
        break;
    }
    return "invert";
}

json darkCopyJSON(const LayerPlan::Layer::DarkCopy& copy) {
    using Kind = LayerPlan::Layer::DarkCopy::Kind;
    switch (copy.kind) {
    case Kind::tone:
        return json{{"tone", copy.text}};
    case Kind::draw:
        return json{{"draw", copy.text}};
    case Kind::invert:
        return "invert";
    case Kind::pick:
        break;
    }
    return "pick";
}

// name, what and key are written even when key is at its default; flags appear only when true and
// options only when set. readLayer gives an omitted field the value it had, so a new field needs
// the same default on both sides.
json layerJSON(const LayerPlan::Layer& layer) {
    json object = json::object();
    object["name"] = layer.name;
    object["what"] = layer.what;
    if (layer.without) {
        object["without"] = *layer.without;
    }
    if (layer.shadow) {
        object["shadow"] = *layer.shadow;
    }
    object["key"] = std::string(LayerPlan::rawValue(layer.key));
    if (layer.box) {
        object["box"] = json::array({layer.box->x0, layer.box->y0, layer.box->x1, layer.box->y1});
    }
    if (layer.soft) {
        object["soft"] = true;
    }
    if (layer.hero) {
        object["hero"] = true;
    }
    if (layer.grey) {
        object["grey"] = true;
    }
    if (layer.match) {
        object["match"] = true;
    }
    if (layer.dark) {
        object["dark"] = darkCopyJSON(*layer.dark);
    }
    if (layer.only) {
        object["only"] = std::string(LayerPlan::rawValue(*layer.only));
    }
    return object;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // No digit has the value -1, so rgb can tell a bad character from a zero.
    return -1;
}

} // namespace

std::optional<std::array<float, 3>> LayerPlan::Dark::rgb(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') {
        return std::nullopt;
    }
    std::uint32_t v = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        int digit = hexDigit(text[i]);
        if (digit < 0) {
            return std::nullopt;
        }
        // Each digit moves the earlier ones up four bits, leaving red in the top byte. "#3366ff"
        // builds 0x3366FF, whose bytes 51, 102 and 255 divided by 255 give 0.2, 0.4 and 1.0.
        v = (v << 4) | static_cast<std::uint32_t>(digit);
    }
    return std::array<float, 3>{static_cast<float>((v >> 16) & 0xFF) / 255.0f,
                                static_cast<float>((v >> 8) & 0xFF) / 255.0f, static_cast<float>(v & 0xFF) / 255.0f};
}

std::string_view LayerPlan::rawValue(Key key) {
    switch (key) {
    case Key::magenta:
        return "magenta";
    case Key::black:
        return "black";
    case Key::clear:
        break;
    }
    return "clear";
}

std::optional<LayerPlan::Key> LayerPlan::keyNamed(std::string_view rawValue) {
    for (Key key : allKeys) {
        // Searching through rawValue keeps reading and writing on the same names; a new key must
        // also join allKeys or it could be written but not read. The LayerPlan:: prefix is needed
        // because the parameter hides the function's name.
        if (LayerPlan::rawValue(key) == rawValue) {
            return key;
        }
    }
    return std::nullopt;
}

std::string_view LayerPlan::rawValue(Layer::Only only) { return only == Layer::Only::light ? "light" : "dark"; }

std::optional<LayerPlan::Layer::Only> LayerPlan::onlyNamed(std::string_view rawValue) {
    for (Layer::Only only : Layer::allOnly) {
        if (LayerPlan::rawValue(only) == rawValue) {
            return only;
        }
    }
    return std::nullopt;
}

bool LayerPlan::differsByMode() const {
    for (const auto& layer : layers) {
        if (layer.differsByMode()) {
            return true;
        }
    }
    return false;
}

LayerPlan LayerPlan::read(std::string_view bytes) {
    // The last argument turns the parser's exceptions off, so broken or empty text yields a
    // discarded value, reported below as a ReadError.
    json value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded()) {
        fail("the plan is not valid JSON");
    }
    return fromJSON(value);
}

// Fields are read in a fixed order: ground, dark, layers, checks, consent. When several are wrong,
// the error names the first one in that order.
LayerPlan LayerPlan::fromJSON(const json& value) {
    if (!value.is_object()) {
        fail("the plan is not a JSON object");
    }
    LayerPlan plan;
    const json& ground = objectValue(required(value, "ground", "ground"), "ground");
    plan.ground.keep = requiredString(ground, "keep", "ground.keep");
    plan.ground.remove = requiredString(ground, "remove", "ground.remove");
    plan.dark = readDark(required(value, "dark", "dark"));
    const json& layers = required(value, "layers", "layers");
    // An empty list passes and gives a plan without layers; a null was already refused as missing.
    if (!layers.is_array()) {
        fail("layers is not a list");
    }
    for (std::size_t i = 0; i < layers.size(); ++i) {
        plan.layers.push_back(readLayer(layers[i], "layers[" + std::to_string(i) + "]"));
    }
    if (const json* checks = member(value, "checks")) {
        if (!checks->is_array()) {
            fail("checks is not a list");
        }
        for (std::size_t i = 0; i < checks->size(); ++i) {
            // Elements do not go through member, so a null inside the list is not taken as absent:
            // it fails as not a string.
            plan.checks.push_back(stringValue((*checks)[i], "checks[" + std::to_string(i) + "]"));
        }
    }
    plan.consent = optionalString(value, "consent", "consent");
    return plan;
}

json LayerPlan::toJSON() const {
    nlohmann::json object = nlohmann::json::object();
    object["ground"] = nlohmann::json{{"keep", ground.keep}, {"remove", ground.remove}};
    object["dark"] = darkJSON(dark);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& layer : layers) {
        list.push_back(layerJSON(layer));
    }
    object["layers"] = std::move(list);
    // An absent list reads back as an empty one, so leaving it out loses nothing.
    if (!checks.empty()) {
        object["checks"] = checks;
    }
    if (consent) {
        object["consent"] = *consent;
    }
    return object;
}

std::string LayerPlan::encoded() const { return JSONWriter::pretty(toJSON()) + "\n"; }

} // namespace korvanta
