// korvanta-ictool: renders one appearance of an Icon Composer package, taking the command line
// of Icon Composer's ictool. Installed beside korvanta, where the build pipeline finds it.
#include <string>
#include <vector>

#include "core/Build/AppearanceRenderer.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return korvanta::AppearanceRenderer::run(arguments);
}
