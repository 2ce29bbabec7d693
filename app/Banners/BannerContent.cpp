#include "app/Banners/BannerContent.hpp"

#include "core/Base/OutsideText.hpp"

namespace korvanta::app {

namespace {

// A banner's line is short prose: outside text (a tool's message, a path) loses its control
// characters and keeps no line breaks of its own.
std::string line(const std::string& text) {
    std::string plain = OutsideText::plain(text);
    for (char& c : plain) {
        if (c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    return plain;
}

} // namespace

BannerContent BannerContent::of(const ToolsModel::Banner& banner) {
    BannerContent content;
    content.closeTip = "Hide until next launch";
    content.closeName = "Hide";
    switch (banner.kind) {
    case ToolsModel::Banner::Kind::prompt:
        content.text = line(banner.prompt.text);
        if (banner.prompt.button && banner.prompt.action) {
            content.button = line(*banner.prompt.button);
        }
        content.closable = true;
        content.trailingPadding = 8;
        break;
    case ToolsModel::Banner::Kind::running:
        content.text = line(banner.prompt.text);
        content.pill = line(banner.label);
        break;
    case ToolsModel::Banner::Kind::done:
        content.text = line(banner.text);
        content.pill = line(banner.label);
        content.pillDone = true;
        break;
    case ToolsModel::Banner::Kind::working:
        content.text = line(banner.text);
        content.secondaryText = true;
        break;
    }
    return content;
}

BannerContent BannerContent::of(const GitIgnoreOffer::Banner& banner) {
    BannerContent content;
    content.closeTip = "Not now";
    content.closeName = "Not now";
    switch (banner.kind) {
    case GitIgnoreOffer::Banner::Kind::offer:
        content.text = gitIgnoreQuestion;
        content.button = banner.fileExists ? "Add to .gitignore" : "Create .gitignore";
        content.closable = true;
        content.trailingPadding = 8;
        break;
    case GitIgnoreOffer::Banner::Kind::done:
        content.text = gitIgnoreDone;
        content.pill = line(banner.done);
        content.pillDone = true;
        break;
    }
    return content;
}

BannerContent BannerContent::notice(const std::string& text) {
    BannerContent content;
    content.text = line(text);
    content.closable = true;
    content.trailingPadding = 8;
    content.closeTip = "Close";
    content.closeName = "Close";
    return content;
}

} // namespace korvanta::app
