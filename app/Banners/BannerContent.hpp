#pragma once

#include <optional>
#include <string>

#include "app/Project/GitIgnoreOffer.hpp"
#include "app/Tools/ToolsModel.hpp"

namespace korvanta::app {

// What one banner panel at the top of the main window shows: its line, the button that acts on
// it, the close button, or a pill with a running or finished state. Worked out from the tools
// model's banner, the .gitignore offer's or a launch's notice; the texts are made fit to show.
struct BannerContent {
    enum class Source { tools, gitIgnore };

    std::string text;
    // The line in the secondary colour (a working step), else the primary one.
    bool secondaryText = false;
    // The primary button's title; none when the banner offers no action.
    std::optional<std::string> button;
    // A close button follows (a prompt or an offer can always be closed).
    bool closable = false;
    // The pill's label and whether it shows a finished state; none when there is no pill.
    std::optional<std::string> pill;
    bool pillDone = false;
    // Space after the last control: 8 beside the close button, 10 otherwise.
    double trailingPadding = 10;
    // The close button's tooltip and accessible name.
    std::string closeTip;
    std::string closeName;

    friend bool operator==(const BannerContent&, const BannerContent&) = default;

    // The tools banner: a prompt with its button (only when it has both a title and an action)
    // and the close button; a running action or a confirmation with its pill; a working step.
    static BannerContent of(const ToolsModel::Banner& banner);
    // The .gitignore offer: the question with "Add to .gitignore" or "Create .gitignore" and the
    // close button; then the confirmation with its finished pill.
    static BannerContent of(const GitIgnoreOffer::Banner& banner);
    // A notice about a launch: its line and the close button.
    static BannerContent notice(const std::string& text);

    static constexpr const char* gitIgnoreQuestion = ".korvanta holds this project's icons. Keep it out of Git?";
    static constexpr const char* gitIgnoreDone = ".korvanta is in .gitignore.";
};

} // namespace korvanta::app
