#include "core/Generator/ImagePrice.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Base/NumberText.hpp"

namespace korvanta {

std::optional<ImagePrice> ImagePrice::parse(std::string_view endpoints) {
    nlohmann::json value = nlohmann::json::parse(endpoints, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    if (value.is_object() && value.contains("data")) {
        value = nlohmann::json(value["data"]);
    }
    if (value.is_object()) {
        const auto inner = value.find("endpoints");
        if (inner == value.end()) {
            return std::nullopt;
        }
        value = nlohmann::json(*inner);
    }
    if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const nlohmann::json& e) { return e.is_object(); })) {
        return std::nullopt;
    }
    for (const nlohmann::json& endpoint : value) {
        const auto pricing = endpoint.find("pricing");
        if (pricing == endpoint.end() || !pricing->is_array() || pricing->empty() ||
            !std::all_of(pricing->begin(), pricing->end(), [](const nlohmann::json& e) { return e.is_object(); })) {
            continue;
        }
        std::vector<double> imageCosts;
        std::optional<double> tokenCost;
        std::optional<double> referenceCost;
        for (const nlohmann::json& entry : *pricing) {
            const auto cost = entry.find("cost_usd");
            if (cost == entry.end() || !cost->is_number()) {
                continue;
            }
            const double amount = cost->get<double>();
            auto text = [&](const char* key) -> std::string {
                const auto it = entry.find(key);
                return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            const std::string billable = text("billable");
            const std::string unit = text("unit");
            if (billable == "output_image" && unit == "image") {
                imageCosts.push_back(amount);
            } else if (billable == "output_image" && unit == "token") {
                tokenCost = tokenCost ? std::min(*tokenCost, amount) : amount;
            } else if (billable == "input_image" && unit == "image") {
                referenceCost = amount;
            }
        }
        if (!imageCosts.empty()) {
            ImagePrice price;
            price.perImage = Range{*std::min_element(imageCosts.begin(), imageCosts.end()),
                                   *std::max_element(imageCosts.begin(), imageCosts.end())};
            price.perReference = referenceCost;
            return price;
        }
        if (tokenCost) {
            ImagePrice price;
            price.perMillionTokens = *tokenCost * 1'000'000;
            return price;
        }
    }
    return std::nullopt;
}

std::string ImagePrice::label() const {
    if (perImage) {
        std::string text = dollars(perImage->lower);
        if (perImage->upper != perImage->lower) {
            text += " to " + dollars(perImage->upper);
        }
        return text + " an image";
    }
    if (perMillionTokens) {
        return dollars(*perMillionTokens) + " per million image tokens";
    }
    return "Price not listed";
}

std::string ImagePrice::dollars(double amount) {
    // Amounts come from a provider's listing: nothing is converted to an integer type.
    if (!std::isfinite(amount)) {
        return "Price not listed";
    }
    if (amount >= 1 && std::round(amount) == amount) {
        return "$" + NumberText::fixed(amount, 0);
    }
    std::string text = NumberText::fixed(amount, amount < 0.1 ? 3 : 2);
    const auto point = text.find('.');
    if (point != std::string::npos && text.size() - point - 1 == 3 && text.back() == '0') {
        text.pop_back();
    }
    return "$" + text;
}

} // namespace korvanta
