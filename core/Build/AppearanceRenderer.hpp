#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

// Our own renderer of an Icon Composer package's appearances, run as korvanta-ictool with the
// command line ictool takes:
//
//   <package> --export-image --output-file <png> --platform <p> --rendition <R>
//             --width <w> --height <h> --scale <s>
//
// It composites the package's ground and layers (their dark and mono images, and the layers
// shown in one appearance only) over the tile shape and writes one square PNG of w × s pixels.
class AppearanceRenderer {
public:
    struct Arguments {
        std::filesystem::path package;
        std::filesystem::path output;
        std::string platform;
        std::string rendition;
        int width = 0;
        int height = 0;
        int scale = 1;
    };

    // Reads the command line (without the program name). Throws std::invalid_argument with a
    // message naming what is wrong.
    static Arguments parse(const std::vector<std::string>& arguments);

    // Renders one appearance. Throws std::runtime_error (or StoreError) with a finished message;
    // nothing is written then.
    static void render(const Arguments& arguments);

    // Runs the command line as the program does: 0 on success, 2 for a usage error, 1 for any
    // other failure, with the message written to standard error.
    static int run(const std::vector<std::string>& arguments);

    static constexpr std::string_view usage =
        "usage: korvanta-ictool <package.icon> --export-image --output-file <file.png> --platform <platform> "
        "--rendition <Default|Dark|ClearLight|ClearDark|TintedLight|TintedDark> --width <px> --height <px> "
        "--scale <n>";
};

} // namespace korvanta
