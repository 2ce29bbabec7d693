#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LoopbackServer.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/ImageModels.hpp"

namespace korvanta {
namespace {

using test::LoopbackServer;

std::string endpoints(double cost) {
    return R"({"data":{"endpoints":[{"pricing":[{"billable":"output_image","unit":"image","cost_usd":)" +
           std::to_string(cost) + "}]}]}}";
}

ImageServiceRoots rootsOf(const LoopbackServer& server) {
    return {server.url("/openai/v1"), server.url("/api/v1")};
}

std::string failureText(const std::function<void()>& action) {
    try {
        action();
    } catch (const ImageFailure& failure) {
        return failure.description();
    }
    return "(no failure)";
}

TEST(ImageModels, BuiltInsDefaultsAndTransparency) {
    ASSERT_EQ(ImageModels::openAI().size(), 2u);
    EXPECT_EQ(ImageModels::openAI()[0].id, "gpt-image-2.5-flare");
    EXPECT_EQ(ImageModels::openAI()[0].name, "GPT Image 2.5 Flare");
    EXPECT_EQ(ImageModels::openAI()[0].note, "Fast, for most renders");
    EXPECT_EQ(ImageModels::openAI()[1].id, "gpt-image-2.5-sunburst");
    EXPECT_EQ(ImageModels::openAI()[1].note, "Slower, more precise edits");
    EXPECT_EQ(ImageModels::defaultModel(ImageProvider::openai), "gpt-image-2.5-flare");
    for (auto provider : {ImageProvider::codex, ImageProvider::openrouter, ImageProvider::custom}) {
        EXPECT_EQ(ImageModels::defaultModel(provider), std::nullopt);
    }
    EXPECT_FALSE(ImageModels::openAIDrawsTransparency("gpt-image-2"));
    EXPECT_FALSE(ImageModels::openAIDrawsTransparency("gpt-image-2-mini"));
    EXPECT_TRUE(ImageModels::openAIDrawsTransparency("gpt-image-2.5-flare"));
    EXPECT_EQ(ImageServiceRoots::standard().publicPrices(), "https://openrouter.ai/api/v1/images/models");
}

TEST(ImageModels, ListsOpenRouterFilteredSortedAndPricedEightAtATime) {
    std::vector<std::string> entries = {
        R"({"id":"","architecture":{"input_modalities":["image"]}})",
        R"({"id":"text-only","architecture":{"input_modalities":["text"]}})",
        R"({"id":"vector","architecture":{"input_modalities":["image"]},"supported_parameters":{"output_format":{"type":"enum","values":["svg"]}}})",
        R"({"id":"opaque","name":"Aardvark","architecture":{"input_modalities":["image","text"]}})",
        R"({"id":"b","name":"beta","architecture":{"input_modalities":["image"]},"supported_parameters":{"background":{"type":"enum"}}})",
        R"({"id":"a","name":"Alpha","architecture":{"input_modalities":["image"]},"supported_parameters":{"background":{"type":"enum","values":["transparent"]}}})",
        R"({"id":"c:free","name":"beta","architecture":{"input_modalities":["image"]},"supported_parameters":{"background":{"type":"string"}}})",
        R"({"id":"slow","architecture":{"input_modalities":["image"]}})",
    };
    for (int i = 0; i < 10; ++i) {
        entries.push_back(R"({"id":"z)" + std::to_string(i) + R"(","architecture":{"input_modalities":["image"]}})");
    }
    std::string listing = R"({"data":[)";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        listing += (i > 0 ? "," : "") + entries[i];
    }
    listing += "]}";
    LoopbackServer server([&](const LoopbackServer::Request& request) {
        if (request.path == "/api/v1/images/models") {
            return LoopbackServer::Response{200, {}, listing};
        }
        if (request.path == "/api/v1/images/models/slow/endpoints") {
            return LoopbackServer::Response{200, {}, endpoints(0.5), 3};
        }
        if (request.path == "/api/v1/images/models/a/endpoints") {
            return LoopbackServer::Response{500, {}, ""};
        }
        return LoopbackServer::Response{200, {}, endpoints(0.04), 0.1};
    });
    const auto options = ImageModels::list(ImageProvider::openrouter, std::nullopt, *HTTPSession::shared(),
                                           rootsOf(server), 1);
    std::vector<std::string> ids;
    for (const auto& option : options) {
        ids.push_back(option.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c:free", "opaque", "b", "slow", "z0", "z1", "z2", "z3", "z4", "z5",
                                             "z6", "z7", "z8", "z9"}));
    EXPECT_EQ(options[0].name, "Alpha");
    EXPECT_EQ(options[0].transparency, true);
    EXPECT_EQ(options[3].transparency, false);
    EXPECT_EQ(options[4].name, "slow"); // no name: the id
    EXPECT_EQ(options[0].price, std::nullopt); // its price answered 500
    EXPECT_EQ(options[4].price, std::nullopt); // too slow for the one-second time-out
    ASSERT_TRUE(options[1].price.has_value());
    EXPECT_EQ(options[1].price->label(), "$0.04 an image");
    EXPECT_EQ(options[14].price->label(), "$0.04 an image");

    const auto requests = server.requests();
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u); // the listing is public
    bool sawEncodedColon = false;
    for (const auto& request : requests) {
        sawEncodedColon = sawEncodedColon || request.path == "/api/v1/images/models/c:free/endpoints";
    }
    EXPECT_TRUE(sawEncodedColon);
    EXPECT_LE(server.peakConcurrency(), 8);
    EXPECT_GE(server.peakConcurrency(), 1);
}

TEST(ImageModels, OpenAIIsPricedFromThePublicListingAndNeverFails) {
    LoopbackServer server([](const LoopbackServer::Request& request) {
        if (request.path == "/api/v1/images/models/openai/gpt-image-2.5-flare/endpoints") {
            return LoopbackServer::Response{200, {}, endpoints(0.25)};
        }
        return LoopbackServer::Response{404, {}, ""};
    });
    const auto options = ImageModels::list(ImageProvider::openai, "http://ignored.invalid", *HTTPSession::shared(), rootsOf(server));
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].price->label(), "$0.25 an image");
    EXPECT_EQ(options[1].price, std::nullopt);

    std::string closed;
    {
        LoopbackServer gone([](const LoopbackServer::Request&) { return LoopbackServer::Response{}; });
        closed = gone.url("/api/v1");
    }
    const auto offline = ImageModels::list(ImageProvider::openai, std::nullopt, *HTTPSession::shared(), {closed, closed});
    ASSERT_EQ(offline.size(), 2u);
    EXPECT_EQ(offline[0].price, std::nullopt);
    EXPECT_EQ(ImageModels::list(ImageProvider::codex, std::nullopt, *HTTPSession::shared(), {closed, closed}).size(), 0u);
    EXPECT_EQ(ImageModels::list(ImageProvider::custom, closed, *HTTPSession::shared(), {closed, closed}).size(), 0u);
    EXPECT_THROW(ImageModels::list(ImageProvider::openrouter, std::nullopt, *HTTPSession::shared(), {closed, closed}),
                 HTTPTransportError);
}

TEST(ImageModels, KeyChecksAndListingFailures) {
    struct Case {
        ImageProvider provider;
        int status;
        std::string body;
        std::string path;
        std::string message;
    };
    const std::vector<Case> cases = {
        {ImageProvider::openai, 200, "{}", "/openai/v1/models", "(no failure)"},
        {ImageProvider::openrouter, 200, "{}", "/api/v1/key", "(no failure)"},
        {ImageProvider::openai, 401, "{}", "/openai/v1/models", "OpenAI rejected the key"},
        {ImageProvider::openai, 403, R"({"error":{"message":"wrong org"}})", "/openai/v1/models",
         "OpenAI refused this request: wrong org"},
        {ImageProvider::openai, 403, "", "/openai/v1/models", "OpenAI refused this request: no reason given"},
        {ImageProvider::openrouter, 500, "", "/api/v1/key", "OpenRouter answered 500"},
    };
    for (const Case& c : cases) {
        LoopbackServer server([&](const LoopbackServer::Request&) { return LoopbackServer::Response{c.status, {}, c.body}; });
        EXPECT_EQ(failureText([&] {
                      ImageModels::verifyKey(c.provider, "sk-1", std::nullopt, *HTTPSession::shared(), rootsOf(server));
                  }),
                  c.message);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].path, c.path);
        EXPECT_EQ(server.requests()[0].headers.at("authorization"), "Bearer sk-1");
    }
    EXPECT_EQ(failureText([] { ImageModels::verifyKey(ImageProvider::custom, "k", std::nullopt, *HTTPSession::shared()); }),
              "Custom endpoint has no API address");
    EXPECT_EQ(failureText([] { ImageModels::verifyKey(ImageProvider::codex, "k", std::nullopt, *HTTPSession::shared()); }),
              "Codex has no API address");
    LoopbackServer custom([](const LoopbackServer::Request&) { return LoopbackServer::Response{200, {}, "{}"}; });
    ImageModels::verifyKey(ImageProvider::custom, "k", custom.url("/c/"), *HTTPSession::shared());
    EXPECT_EQ(custom.requests()[0].path, "/c/models");

    LoopbackServer unauthorised([](const LoopbackServer::Request&) { return LoopbackServer::Response{401, {}, ""}; });
    EXPECT_EQ(failureText([&] {
                  ImageModels::list(ImageProvider::openrouter, std::nullopt, *HTTPSession::shared(), rootsOf(unauthorised));
              }),
              "OpenRouter answered 401");
    LoopbackServer junk([](const LoopbackServer::Request&) { return LoopbackServer::Response{200, {}, "<html>"}; });
    EXPECT_TRUE(ImageModels::list(ImageProvider::openrouter, std::nullopt, *HTTPSession::shared(), rootsOf(junk)).empty());
}

} // namespace
} // namespace korvanta
