#include "core/Skill/ToolCopy.hpp"

#include <stdexcept>

#include "core/Base/CurrentProcess.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta {

namespace {

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        if (slash > start) {
            parts.push_back(path.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return parts;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

ToolCopy::ToolCopy(std::string path, std::string resolved)
    : path(std::move(path)), resolved(std::move(resolved)), kind(ToolCopy::kindOfResolved(this->resolved)) {}

std::vector<ToolCopy> ToolCopy::all(const std::optional<std::string>& searchPath) {
    std::vector<ToolCopy> copies;
    for (const CurrentProcess::Found& found : CurrentProcess::lookupAll("korvanta", searchPath)) {
        copies.emplace_back(found.path, found.resolved);
    }
    return copies;
}

ToolCopy::Kind ToolCopy::kindOfResolved(std::string_view resolved) {
    const auto parts = components(resolved);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "Cellar") {
            if (i + 1 < parts.size() && parts[i + 1] == "korvanta") {
                return Kind::homebrew;
            }
            break;
        }
    }
    const std::size_t n = parts.size();
    if (n >= 4 && parts[n - 1] == "korvanta" && KorvantaVersion::parse(parts[n - 2]) && parts[n - 3] == "korvanta" &&
        parts[n - 4] == "share") {
        return Kind::standalone;
    }
    return Kind::other;
}

std::string_view ToolCopy::rawValue(Kind kind) {
    switch (kind) {
    case Kind::homebrew:
        return "homebrew";
    case Kind::standalone:
        return "standalone";
    case Kind::other:
        break;
    }
    return "other";
}

std::optional<ToolCopy::Kind> ToolCopy::kindNamed(std::string_view raw) {
    for (Kind kind : {Kind::homebrew, Kind::standalone, Kind::other}) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

std::optional<KorvantaVersion> ToolCopy::probeVersion(const Environment& environment, double timeout) const {
    Subprocess::Output output;
    try {
        output = Subprocess::run(resolved, {"version"}, environment, timeout);
    } catch (...) {
        return std::nullopt;
    }
    if (output.status != 0 || output.timedOut) {
        return std::nullopt;
    }
    const std::string text = TextRules::validUTF8(output.stdout_);
    std::size_t end = text.size();
    while (end > 0 && isSpace(text[end - 1])) {
        --end;
    }
    std::size_t start = end;
    while (start > 0 && !isSpace(text[start - 1])) {
        --start;
    }
    if (start == end) {
        return std::nullopt;
    }
    return KorvantaVersion::parse(std::string_view(text).substr(start, end - start));
}

nlohmann::json ToolCopy::toJSON() const {
    nlohmann::json value = nlohmann::json::object();
    value["path"] = path;
    value["resolved"] = resolved;
    value["kind"] = std::string(rawValue(kind));
    return value;
}

ToolCopy ToolCopy::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) {
        throw std::invalid_argument("A tool copy is a JSON object");
    }
    for (const char* key : {"path", "resolved", "kind"}) {
        if (!value.contains(key) || !value[key].is_string()) {
            throw std::invalid_argument(std::string("A tool copy needs the text \"") + key + "\"");
        }
    }
    auto kind = kindNamed(value["kind"].get<std::string>());
    if (!kind) {
        throw std::invalid_argument("Unknown tool copy kind \"" + value["kind"].get<std::string>() + "\"");
    }
    ToolCopy copy;
    copy.path = value["path"].get<std::string>();
    copy.resolved = value["resolved"].get<std::string>();
    copy.kind = *kind;
    return copy;
}

} // namespace korvanta
