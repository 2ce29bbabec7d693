#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvanta::agent {

// The list of profiles a Mozilla program (Firefox and its forks, Thunderbird, SeaMonkey) keeps
// in its folder as profiles.ini: each profile's folder, inside that folder ("IsRelative=1") or
// anywhere else ("IsRelative=0", an absolute path), and the default profile of each
// installation. A profile named there is a secret wherever it lies, whatever it holds yet.
class ProfilesIni {
public:
    ProfilesIni() = delete;

    // The most bytes of a profiles.ini that are read: a longer one is read up to there.
    static constexpr std::size_t byteLimit = 64 * 1024;

    // The folders the text of a profiles.ini names ("Path=" of a profile, "Default=" in an
    // installation's section): an absolute one as it stands, any other below `folder` (the folder that
    // holds the file). A line that names nothing, or a name with a NUL byte or ".." in it, is
    // passed over.
    static std::vector<std::string> profiles(std::string_view text, std::string_view folder);

    // The profiles named by the profiles.ini files in the folders below `home` where the Mozilla
    // programs keep them: each hidden folder right in the home (~/.librewolf, ~/.thunderbird …)
    // and each folder of ~/.mozilla and of the configuration folders' "mozilla" (`configs`,
    // absolute).
    static std::vector<std::string> named(const std::string& home, const std::vector<std::string>& configs);
};

} // namespace korvanta::agent
