#include "core/Generator/HTTPImageGen.hpp"

#include <algorithm>
#include <cctype>

#include "core/Base/StateCoding.hpp"
#include "core/Generator/CustomEndpointText.hpp"

namespace korvanta {

namespace {

nlohmann::json parsed(std::string_view body) {
    nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    return value.is_discarded() ? nlohmann::json() : value;
}

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    auto lower = [](std::string_view s) {
        std::string out(s);
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
        return out;
    };
    return lower(text).find(lower(part)) != std::string::npos;
}

} // namespace

std::optional<nlohmann::json> HTTPImageGen::errorObject(std::string_view body) {
    const nlohmann::json top = parsed(body);
    if (!top.is_object()) {
        return std::nullopt;
    }
    const auto error = top.find("error");
    if (error == top.end() || !error->is_object()) {
        return std::nullopt;
    }
    return *error;
}

std::optional<std::string> HTTPImageGen::message(std::string_view body) {
    return ErrorBody::read(body).message;
}

std::optional<std::string> HTTPImageGen::errorCode(std::string_view body) {
    return ErrorBody::read(body).code;
}

nlohmann::json HTTPImageGen::errorMetadata(std::string_view body) {
    return ErrorBody::read(body).metadata;
}

std::optional<std::int64_t> HTTPImageGen::errorStatus(std::string_view body) {
    return ErrorBody::read(body).status;
}

std::string HTTPImageGen::reason(std::string_view body) {
    return ErrorBody::read(body).reason();
}

HTTPImageGen::ErrorBody HTTPImageGen::ErrorBody::read(std::string_view body) {
    ErrorBody read;
    const nlohmann::json top = parsed(body);
    if (!top.is_object()) {
        return read;
    }
    const auto error = top.find("error");
    if (error != top.end()) {
        read.message = stringMember(*error, "message");
        if (!read.message && error->is_string()) {
            read.message = error->get<std::string>();
        }
    }
    if (!read.message) {
        read.message = stringMember(top, "message");
    }
    if (error == top.end() || !error->is_object()) {
        return read;
    }
    read.code = stringMember(*error, "code");
    if (!read.code) {
        read.code = stringMember(*error, "type");
    }
    if (const auto metadata = error->find("metadata"); metadata != error->end() && metadata->is_object()) {
        read.metadata = *metadata;
    }
    const auto code = error->find("code");
    if (code == error->end() || !code->is_number()) {
        return read;
    }
    if (code->is_number_integer()) {
        read.status = code->get<std::int64_t>();
    } else if (code->is_number_unsigned()) {
        if (code->get<std::uint64_t>() <= 9223372036854775807ull) {
            read.status = code->get<std::int64_t>();
        }
    } else if (const double d = code->get<double>(); d > -9.2e18 && d < 9.2e18) {
        read.status = static_cast<std::int64_t>(d);
    }
    return read;
}

std::string HTTPImageGen::ErrorBody::reason() const {
    std::string text = message.value_or("no reason given");
    if (auto name = stringMember(metadata, "provider_name")) {
        text += " (" + *name + ")";
    }
    return text;
}

std::optional<ImageFailure> HTTPImageGen::failure(int status, std::string_view body, ImageProvider provider,
                                                  ImageAPIDialect dialect, const std::string& model,
                                                  const std::string& settingsPath) {
    return failure(status, ErrorBody::read(body), provider, dialect, model, settingsPath);
}

std::optional<ImageFailure> HTTPImageGen::failure(int status, const ErrorBody& body, ImageProvider provider,
                                                  ImageAPIDialect dialect, const std::string& model,
                                                  const std::string& settingsPath) {
    const std::string display = displayName(provider);
    const std::optional<std::string>& found = body.message;
    auto text = [&](const std::string& fallback) { return found.value_or(fallback); };
    // The custom endpoint has no row in Korvanta's settings: its key and model are kept elsewhere.
    const bool custom = provider == ImageProvider::custom;
    const std::string key = custom ? display + " rejected the key. Check the one Korvanta keeps for it in its key file "
                                               "or keyring."
                                   : display + " rejected the key. Check it in Korvanta's settings.";
    auto refusedRequest = [&] { return display + " refused this request: " + text("no reason given"); };
    auto blocked = [&] { return display + " blocked the request: " + text("no reason given"); };
    auto noModel = [&] {
        const std::string fix =
            custom ? "Pick another by setting " +
                         CustomEndpointText::modelPlace(settingsPath.empty() ? "image.json" : settingsPath)
                   : std::string("Pick another in Korvanta's settings");
        return display + " has no image model " + model + ": " + text("not found") + ". " + fix + ".";
    };
    auto answered = [&] { return display + " answered " + std::to_string(status) + ": " + text("no reason given"); };
    auto limit = [&](std::optional<Date> resetsAt) {
        RenderLimit record;
        record.provider = rawValue(provider);
        record.resetsAt = resetsAt;
        record.note = text("out of credit");
        record.recorded = StateCoding::now();
        return ImageFailure::limitReached(record);
    };

    if (dialect == ImageAPIDialect::openai) {
        const auto& code = body.code;
        if (status == 401) {
            return ImageFailure::unavailable(key);
        }
        if (status == 402) {
            return limit(std::nullopt);
        }
        if (status == 403) {
            return ImageFailure::unavailable(refusedRequest());
        }
        if (status == 429) {
            if (code == "insufficient_quota" || code == "billing_hard_limit_reached") {
                return limit(std::nullopt);
            }
            return std::nullopt;
        }
        if (status >= 500 && status <= 599) {
            return std::nullopt;
        }
        if (code == "moderation_blocked" || code == "content_policy_violation") {
            return ImageFailure::noImage(display + " refused the prompt: " + text("it breaks the content policy"));
        }
        return ImageFailure::noImage(answered());
    }

    const nlohmann::json& metadata = body.metadata;
    const bool hasMetadata = metadata.is_object() && !metadata.empty();
    const auto errorType = hasMetadata ? stringMember(metadata, "error_type") : std::nullopt;
    const auto limitSource = hasMetadata ? stringMember(metadata, "limit_source") : std::nullopt;
    const auto resetsAt = hasMetadata ? stringMember(metadata, "resets_at") : std::nullopt;
    const bool hasReasons = hasMetadata && metadata.contains("reasons");
    std::string flagged;
    if (hasReasons) {
        const auto& reasons = metadata["reasons"];
        if (reasons.is_array() && !reasons.empty() &&
            std::all_of(reasons.begin(), reasons.end(), [](const nlohmann::json& r) { return r.is_string(); })) {
            flagged = " (flagged for ";
            for (std::size_t i = 0; i < reasons.size(); ++i) {
                flagged += (i > 0 ? ", " : "") + reasons[i].get<std::string>();
            }
            flagged += ")";
        }
    }
    auto refusedPrompt = [&] {
        return ImageFailure::noImage(display + " refused the prompt: " + text("it breaks the content policy") + flagged);
    };
    switch (status) {
    case 401:
        return ImageFailure::unavailable(key);
    case 402:
        if (limitSource == "openrouter_in_flight_budget") {
            return std::nullopt;
        }
        return limit(std::nullopt);
    case 403:
        if (limitSource) {
            return limit(resetsAt ? StateCoding::parseInternetDate(*resetsAt) : std::nullopt);
        }
        if (errorType == "content_policy_violation" || errorType == "refusal" || hasReasons) {
            return refusedPrompt();
        }
        return ImageFailure::noImage(blocked());
    case 400:
        if (errorType == "not_found" || (found && containsIgnoringCase(*found, "not a valid model"))) {
            return ImageFailure::noImage(noModel());
        }
        return ImageFailure::noImage(answered());
    case 404:
        return ImageFailure::noImage(noModel());
    case 408:
    case 429:
        return std::nullopt;
    default:
        if (status >= 500 && status <= 599) {
            return std::nullopt;
        }
        return ImageFailure::noImage(answered());
    }
}

void HTTPImageGen::check(const ImageRequest& request, const std::string& model, const OpenRouterCapabilities& capabilities) {
    if (!capabilities.drawsRaster()) {
        throw ImageFailure::invalidRequest(model + " draws vector images only, which Korvanta can't use; pick another model");
    }
    const auto range = capabilities.ranges.find("input_references");
    if (range == capabilities.ranges.end()) {
        return;
    }
    const auto n = static_cast<std::int64_t>(request.refs.size());
    if (n > range->second.upper) {
        throw ImageFailure::invalidRequest(model + " takes at most " + std::to_string(range->second.upper) +
                                           " reference images and this render has " + std::to_string(n) +
                                           ", the tile template included; pick another model");
    }
    if (n < range->second.lower) {
        throw ImageFailure::invalidRequest(model + " needs at least " + std::to_string(range->second.lower) +
                                           " reference images and this render has " + std::to_string(n));
    }
}

} // namespace korvanta
