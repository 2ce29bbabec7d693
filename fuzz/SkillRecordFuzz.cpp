// Install records, user skill files and version texts come from outside: reading never crashes,
// a record that reads is written and read back equal, and front matter stripping only shortens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Skill/KorvantaVersion.hpp"
#include "core/Skill/SkillRecord.hpp"
#include "core/Skill/SkillSource.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto record = korvanta::SkillRecord::decode(bytes)) {
        record->installed = korvanta::StateCoding::wholeSeconds(record->installed);
        auto again = korvanta::SkillRecord::decode(record->encoded());
        if (!again || !(*again == *record)) {
            std::abort();
        }
        (void)record->skill();
    }
    if (korvanta::SkillSource::strippingFrontmatter(bytes).size() > bytes.size()) {
        std::abort();
    }
    if (auto version = korvanta::KorvantaVersion::parse(bytes)) {
        if (korvanta::KorvantaVersion::parse(version->description()) != version) {
            std::abort();
        }
    }
    return 0;
}
