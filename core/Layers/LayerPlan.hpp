#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvanta {

// The plan of a layered build, the content of a build folder's plan.json: what the ground keeps
// and loses, how Dark's ground is made, the layers drawn bottom to top, the things the pick must
// keep and the user's consent when Dark shows other parts than Default.
//
// Reading follows the file's rules (required keys, defaults, "null" reads as absent for optional
// keys) and fails with ReadError; writing never fails and emits only what the rules ask for.
struct LayerPlan {
    // A plan.json that does not read as a plan; what() is the whole description.
    class ReadError : public std::runtime_error {
    public:
        explicit ReadError(const std::string& description) : std::runtime_error(description) {}
        std::string description() const { return what(); }
    };

    struct Ground {
        std::string keep;   // the background as it should stay
        std::string remove; // everything on the background, taken out

        friend bool operator==(const Ground&, const Ground&) = default;
    };

    // How the ground of the Dark appearance is made.
    struct Dark {
        enum class Kind {
            describe, // {"keep": "words"}: the image model draws Dark's ground from the words
            tone,     // {"tone": "#rrggbb"}: the ground recoloured in code
            generate, // "generate": the image model draws a night ground
            dim,      // "dim": the ground a step darker
            invert,   // "invert": the ground's lightness flipped in code
        };

        Kind kind = Kind::generate;
        std::string text; // the words of describe, the colour of tone; empty otherwise

        static Dark describe(std::string words) { return {Kind::describe, std::move(words)}; }
        static Dark tone(std::string colour) { return {Kind::tone, std::move(colour)}; }
        static Dark generate() { return {Kind::generate, {}}; }
        static Dark dim() { return {Kind::dim, {}}; }
        static Dark invert() { return {Kind::invert, {}}; }

        // True when the image model draws Dark's ground (describe, generate).
        bool drawn() const { return kind == Kind::describe || kind == Kind::generate; }

        // "#rrggbb" as red, green and blue in 0...1; nothing for any other text.
        static std::optional<std::array<float, 3>> rgb(std::string_view text);

        friend bool operator==(const Dark&, const Dark&) = default;
    };

    // The background a layer is drawn on.
    enum class Key { magenta, black, clear };
    static constexpr std::array<Key, 3> allKeys{Key::magenta, Key::black, Key::clear};
    static std::string_view rawValue(Key key);
    static std::optional<Key> keyNamed(std::string_view rawValue);

    // Where a part sits in the 1024-pixel tile: columns x0 to x1, rows y0 to y1.
    struct Box {
        std::int64_t x0 = 0;
        std::int64_t y0 = 0;
        std::int64_t x1 = 0;
        std::int64_t y1 = 0;

        friend bool operator==(const Box&, const Box&) = default;
    };

    struct Layer {
        // The appearances a layer shows in, when not all.
        enum class Only {
            light, // Default, Clear and Tinted; hidden in Dark
            dark,  // Dark only; the layer is its own Dark image
        };
        static constexpr std::array<Only, 2> allOnly{Only::light, Only::dark};

        // How Dark's copy of the layer is made.
        struct DarkCopy {
            enum class Kind {
                tone,   // {"tone": "#rrggbb"}: the layer in that colour
                draw,   // {"draw": "words"}: the image model draws the copy; needs consent
                invert, // "invert": the layer's lightness flipped
                pick,   // "pick": the layer in the pick's colour
            };

            Kind kind = Kind::invert;
            std::string text; // the colour of tone, the words of draw; empty otherwise

            static DarkCopy tone(std::string colour) { return {Kind::tone, std::move(colour)}; }
            static DarkCopy draw(std::string words) { return {Kind::draw, std::move(words)}; }
            static DarkCopy invert() { return {Kind::invert, {}}; }
            static DarkCopy pick() { return {Kind::pick, {}}; }

            friend bool operator==(const DarkCopy&, const DarkCopy&) = default;
        };

        std::string name;
        std::string what;
        std::optional<std::string> without;
        std::optional<std::string> shadow;
        Key key = Key::magenta;
        std::optional<Box> box;
        bool soft = false;
        bool hero = false;
        bool grey = false;
        bool match = false;
        std::optional<DarkCopy> dark;
        std::optional<Only> only;

        // True when the layer makes Dark show other parts than Default ("only", or a drawn Dark copy).
        bool differsByMode() const { return only.has_value() || (dark && dark->kind == DarkCopy::Kind::draw); }

        friend bool operator==(const Layer&, const Layer&) = default;
    };

    static std::string_view rawValue(Layer::Only only);
    static std::optional<Layer::Only> onlyNamed(std::string_view rawValue);

    Ground ground;
    Dark dark;
    std::vector<Layer> layers;
    std::vector<std::string> checks;
    std::optional<std::string> consent;

    // True when at least one layer makes Dark show other parts than Default.
    bool differsByMode() const;

    friend bool operator==(const LayerPlan&, const LayerPlan&) = default;

    // Reads plan.json bytes; throws ReadError.
    static LayerPlan read(std::string_view bytes);
    // Reads a parsed plan.json value; throws ReadError.
    static LayerPlan fromJSON(const nlohmann::json& value);

    // The plan's JSON form.
    nlohmann::json toJSON() const;
    // The plan's JSON text, pretty, ending in a line feed.
    std::string encoded() const;
};

} // namespace korvanta
