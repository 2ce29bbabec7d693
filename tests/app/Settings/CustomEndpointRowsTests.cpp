#include "app/Settings/CustomEndpointRows.hpp"

#include <gtest/gtest.h>

namespace korvanta::app {
namespace {

TEST(CustomEndpointRows, TheBaseURLAsTheFileSetsIt) {
    const std::optional<std::string> file = "~/.config/korvanta/image.json";
    struct Case {
        const char* name;
        std::optional<std::string> baseURL;
        std::optional<ImageAPIDialect> dialect;
        CustomEndpointRows::Row row;
    };
    for (const auto& c : std::vector<Case>{
             {"set", "https://images.example.com/v1", std::nullopt,
              {"https://images.example.com/v1", "Set in ~/.config/korvanta/image.json", "found"}},
             {"with its dialect", "http://127.0.0.1:8080", ImageAPIDialect::openrouter,
              {"http://127.0.0.1:8080", "Set in ~/.config/korvanta/image.json \u00B7 openrouter requests", "found"}},
             // A password written into the address is not shown.
             {"with a password", "https://me:hunter2@images.example.com/v1", std::nullopt,
              {"https://me:\u2022\u2022\u2022\u2022@images.example.com/v1", "Set in ~/.config/korvanta/image.json",
               "found"}},
             {"missing", std::nullopt, std::nullopt,
              {"Not set", "To render here, set \"baseURL\" in ~/.config/korvanta/image.json.", "missing"}},
             {"blank", "  ", std::nullopt,
              {"Not set", "To render here, set \"baseURL\" in ~/.config/korvanta/image.json.", "missing"}},
         }) {
        ImageSettings settings;
        settings.provider = ImageProvider::custom;
        settings.baseURL = c.baseURL;
        settings.dialect = c.dialect;
        EXPECT_EQ(CustomEndpointRows::baseURL(settings, file), c.row) << c.name;
    }
}

TEST(CustomEndpointRows, TheModelAsTheFileSetsIt) {
    const std::optional<std::string> file = "~/.config/korvanta/image.json";
    struct Case {
        const char* name;
        std::optional<std::string> model;
        CustomEndpointRows::Row row;
    };
    for (const auto& c : std::vector<Case>{
             {"set", "my-image-model",
              {"my-image-model", "Set as \"custom\" under \"models\" in ~/.config/korvanta/image.json", "found"}},
             {"missing", std::nullopt,
              {"Not set", "To render here, set \"custom\" under \"models\" in ~/.config/korvanta/image.json.",
               "missing"}},
             {"blank", " ",
              {"Not set", "To render here, set \"custom\" under \"models\" in ~/.config/korvanta/image.json.",
               "missing"}},
         }) {
        ImageSettings settings;
        settings.provider = ImageProvider::custom;
        if (c.model) {
            settings.setModel(*c.model, ImageProvider::custom);
        }
        EXPECT_EQ(CustomEndpointRows::model(settings, file), c.row) << c.name;
    }
}

TEST(CustomEndpointRows, TheKeyIsFoundWhereKorvantaLooksFirstAndOnlyItsMaskShows) {
    const QString store = QStringLiteral("your keyring (the item with service app.korvanta.Korvanta.image-key and account custom)");
    const std::string key = "sk-custom-0123456789abcdefWXYZ";
    struct Case {
        const char* name;
        std::map<ImageProvider, std::string> masks;
        std::optional<Environment> environment;
        CustomEndpointRows::Row row;
    };
    for (const auto& c : std::vector<Case>{
             {"in the store", {{ImageProvider::custom, "sk-\u2026abcd"}}, Environment{},
              {"Found \u00B7 sk-\u2026abcd", "In " + store, "found"}},
             {"the store before the environment", {{ImageProvider::custom, "sk-\u2026abcd"}},
              Environment{{"KORVANTA_CUSTOM_API_KEY", key}}, {"Found \u00B7 sk-\u2026abcd", "In " + store, "found"}},
             {"in the login environment", {{ImageProvider::openai, "sk-\u2026open"}},
              Environment{{"KORVANTA_CUSTOM_API_KEY", "  " + key + "\n"}},
              {"Found \u00B7 sk-\u2026WXYZ", "KORVANTA_CUSTOM_API_KEY in your login environment", "found"}},
             // A short key shows nothing of itself.
             {"a short key in the environment", {}, Environment{{"KORVANTA_CUSTOM_API_KEY", "short-key"}},
              {"Found \u00B7 \u2022\u2022\u2022\u2022", "KORVANTA_CUSTOM_API_KEY in your login environment", "found"}},
             {"an empty variable", {}, Environment{{"KORVANTA_CUSTOM_API_KEY", " "}},
              {"Not found", "Set KORVANTA_CUSTOM_API_KEY in your login environment, or keep the key in " + store + ".",
               "missing"}},
             {"another provider's key only", {{ImageProvider::openai, "sk-\u2026open"}},
              Environment{{"KORVANTA_OPENAI_API_KEY", key}},
              {"Not found", "Set KORVANTA_CUSTOM_API_KEY in your login environment, or keep the key in " + store + ".",
               "missing"}},
             {"the environment not read yet", {}, std::nullopt, {"Checking\u2026", "", "checking"}},
         }) {
        const auto row = CustomEndpointRows::key(c.masks, c.environment, store);
        EXPECT_EQ(row, c.row) << c.name << ": " << row.value.toStdString() << " / " << row.detail.toStdString();
        EXPECT_FALSE(row.value.contains(QString::fromStdString(key)) || row.detail.contains(QString::fromStdString(key)))
            << c.name;
    }
}

} // namespace
} // namespace korvanta::app
