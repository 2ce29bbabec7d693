#pragma once

#include <filesystem>
#include <string>

namespace korvanta::test {

// Writes a project folder holding `count` icons in its first set, through the store as the tool
// writes them: each icon a real PNG render of `pixels` square (a rounded tile in one of a few
// colours), titled "Icon <n>", one second apart from the newest down. The folder is made first;
// gives the set's id.
std::string makeIconProject(const std::filesystem::path& folder, int count, int pixels = 128);

} // namespace korvanta::test
