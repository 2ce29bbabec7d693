/*
 * Turns each kind of tool failure into a finished message that a handler can show as it stands;
 * only tooOld also carries the installed version.
 */
#include "app/Tools/ToolsError.hpp"

#include "app/Tools/KorvantaTools.hpp"

namespace korvanta::app {

ToolsError ToolsError::tooOld(const KorvantaVersion& installed) {
    // The needed version comes from KorvantaTools::minimum, the constant ToolsModel compares
    // against.
    return ToolsError(Kind::tooOld,
                      "korvanta " + installed.description() + " is installed, and this app needs " +
                          KorvantaTools::minimum.description() + " or newer. " +
                          "Update it from the banner at the top of the window.",
                      installed);
}

ToolsError ToolsError::failed(const std::string& message) { return ToolsError(Kind::failed, message); }

ToolsError ToolsError::notReady() {
    return ToolsError(Kind::notReady, "Korvanta's command-line tools are not installed yet.");
}

} // namespace korvanta::app
