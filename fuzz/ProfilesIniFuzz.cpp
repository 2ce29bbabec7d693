// Feeds arbitrary bytes to the reader of a Mozilla program's profiles.ini: every folder it names
// is absolute and climbs nowhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/Permissions/PathText.hpp"
#include "agent/Permissions/ProfilesIni.hpp"

using namespace korvanta::agent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& profile : ProfilesIni::profiles(text, "/home/ann/.librewolf")) {
        if (profile.empty() || profile.front() != '/' || profile.find('\0') != std::string::npos) {
            std::abort();
        }
        for (std::string_view name : PathText::components(profile)) {
            if (name == "..") {
                std::abort();
            }
        }
    }
    return 0;
}
