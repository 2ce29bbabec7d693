// Feeds arbitrary bytes to the chat scenario reader: it never crashes, and a scenario it takes
// has its steps in the same order as the file's "steps" array.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "app/Drive/DriveScenario.hpp"

using namespace korvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = DriveScenario::parse(text, "/tmp/fuzz.json");
    if (auto* scenario = std::get_if<DriveScenario>(&result)) {
        const auto& steps = scenario->rules.at("steps");
        if (steps.size() != scenario->steps.size()) {
            std::abort();
        }
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i] != scenario->steps[i]) {
                std::abort();
            }
        }
    } else if (std::get<DriveScenario::Error>(result).message.empty()) {
        std::abort();
    }
    return 0;
}
