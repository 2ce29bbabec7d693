#include "core/Store/Icon.hpp"

#include "core/Base/JSONDecode.hpp"
#include "core/Store/Project.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta {

Icon Icon::make(std::string slug, std::string title, Date created, std::string by, std::optional<IconMode> mode,
                std::string prompt, std::optional<IconParent> parent, std::vector<IconRef> refs,
                std::optional<GeneratorInfo> generator, ImageInfo image, bool archived, bool favorite,
                std::map<std::string, std::string> chat, std::map<std::string, std::vector<std::string>> chatHistory,
                std::optional<std::vector<std::string>> fixes, std::optional<std::vector<FixAttempt>> fixAttempts) {
    Icon icon;
    icon.slug = std::move(slug);
    icon.title = std::move(title);
    icon.created = created;
    icon.by = std::move(by);
    icon.mode = mode.value_or(parent ? IconMode::refine : IconMode::generate);
    icon.prompt = std::move(prompt);
    icon.parent = std::move(parent);
    icon.refs = std::move(refs);
    icon.generator = std::move(generator);
    icon.image = image;
    icon.archived = archived;
    icon.favorite = favorite;
    icon.chat = std::move(chat);
    icon.chatHistory = std::move(chatHistory);
    icon.fixes = std::move(fixes);
    icon.fixAttempts = std::move(fixAttempts);
    return icon;
}

nlohmann::json Icon::toJSON() const {
    nlohmann::json refsJSON = nlohmann::json::array();
    for (const auto& ref : refs) {
        refsJSON.push_back(ref.toJSON());
    }
    nlohmann::json fixesJSON = nullptr;
    if (fixes) {
        fixesJSON = nlohmann::json::array();
        for (const auto& fix : *fixes) {
            fixesJSON.push_back(fix);
        }
    }
    nlohmann::json attemptsJSON = nullptr;
    if (fixAttempts) {
        attemptsJSON = nlohmann::json::array();
        for (const auto& attempt : *fixAttempts) {
            attemptsJSON.push_back(attempt.toJSON());
        }
    }
    return {{"schema", Project::currentSchema},
            {"slug", slug},
            {"title", title},
            {"created", StateCoding::formatDate(created)},
            {"by", by},
            {"mode", std::string(toText(mode))},
            {"prompt", prompt},
            {"parent", parent ? parent->toJSON() : nlohmann::json(nullptr)},
            {"refs", refsJSON},
            {"generator", generator ? generator->toJSON() : nlohmann::json(nullptr)},
            {"image", image.toJSON()},
            {"archived", archived},
            {"favorite", favorite},
            {"chat", chat.empty() ? nlohmann::json::object() : nlohmann::json(chat)},
            {"chatHistory", chatHistory.empty() ? nlohmann::json::object() : nlohmann::json(chatHistory)},
            {"fixes", fixesJSON},
            {"fixAttempts", attemptsJSON}};
}

Icon Icon::fromJSON(const nlohmann::json& json) {
    JSONDecode::object(json, "at the top level");
    if (auto schema = JSONDecode::optionalInteger(json, "schema"); schema && *schema > Project::currentSchema) {
        throw StoreError::newerSchema(*schema);
    }
    Icon icon;
    icon.slug = JSONDecode::string(json, "slug");
    icon.title = JSONDecode::string(json, "title");
    icon.created = JSONDecode::date(json, "created");
    if (!JSONDecode::has(json, "image")) {
        JSONDecode::fail("image", "no value associated with the key");
    }
    icon.image = ImageInfo::fromJSON(json.at("image"));
    icon.by = JSONDecode::optionalString(json, "by").value_or("");
    icon.prompt = JSONDecode::optionalString(json, "prompt").value_or("");
    if (JSONDecode::has(json, "parent")) {
        icon.parent = IconParent::fromJSON(json.at("parent"));
    }
    if (auto mode = JSONDecode::optionalString(json, "mode")) {
        auto parsed = iconModeFromText(*mode);
        if (!parsed) {
            JSONDecode::fail("mode", "Cannot initialize IconMode from invalid String value " + *mode);
        }
        icon.mode = *parsed;
    } else {
        icon.mode = icon.parent ? IconMode::refine : IconMode::generate;
    }
    if (JSONDecode::has(json, "refs")) {
        const auto& refs = json.at("refs");
        if (!refs.is_array()) {
            JSONDecode::fail("refs", std::string("expected an array but found ") + refs.type_name());
        }
        for (const auto& ref : refs) {
            icon.refs.push_back(IconRef::fromJSON(ref));
        }
    }
    if (JSONDecode::has(json, "generator")) {
        icon.generator = GeneratorInfo::fromJSON(json.at("generator"));
    }
    icon.archived = JSONDecode::optionalBoolean(json, "archived").value_or(false);
    icon.favorite = JSONDecode::optionalBoolean(json, "favorite").value_or(false);
    icon.chat = JSONDecode::stringMap(json, "chat");
    icon.chatHistory = JSONDecode::stringListMap(json, "chatHistory");
    icon.fixes = JSONDecode::optionalStringList(json, "fixes");
    if (JSONDecode::has(json, "fixAttempts")) {
        const auto& attempts = json.at("fixAttempts");
        if (!attempts.is_array()) {
            JSONDecode::fail("fixAttempts", std::string("expected an array but found ") + attempts.type_name());
        }
        icon.fixAttempts.emplace();
        for (const auto& attempt : attempts) {
            icon.fixAttempts->push_back(FixAttempt::fromJSON(attempt));
        }
    }
    return icon;
}

} // namespace korvanta
