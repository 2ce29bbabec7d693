#include "core/Generator/ImageRequest.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.hpp"
#include "core/Generator/ImageFailure.hpp"
#include "core/Generator/ImageGenerator.hpp"
#include "core/Generator/ImageNames.hpp"
#include "core/Generator/ImageUsage.hpp"
#include "core/Base/StoreError.hpp"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

std::string failureOf(const ImageRequest& request) {
    try {
        request.validate();
    } catch (const ImageFailure& failure) {
        EXPECT_EQ(failure.kind(), ImageFailure::Kind::invalidRequest);
        EXPECT_STREQ(failure.what(), failure.description().c_str());
        return failure.description();
    }
    return "";
}

TEST(ImageRequest, ValidateInOrder) {
    test::TempDir dir;
    std::vector<fs::path> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(dir / ("ref" + std::to_string(i) + ".png"));
        test::writeFile(files.back(), "png");
    }
    fs::create_symlink(files[0], dir / "link.png");
    fs::create_directories(dir / "folder");

    ImageRequest request;
    request.count = 0;
    request.refs = files;
    EXPECT_EQ(failureOf(request), "--count must be at least 1");
    request.count = 1;
    EXPECT_EQ(failureOf(request), "a render takes at most 5 reference images");
    request.refs.pop_back();
    EXPECT_EQ(failureOf(request), "");
    request.refs = {dir / "link.png", dir / "folder", dir / "missing.png"};
    EXPECT_EQ(failureOf(request), "reference image not found: " + (dir / "folder").string());
    request.refs = {dir / "missing.png", dir / "folder"};
    EXPECT_EQ(failureOf(request), "reference image not found: " + (dir / "missing.png").string());
    request.refs = {"/dev/null"};
    EXPECT_EQ(failureOf(request), "reference image not found: /dev/null");
}

TEST(ImageNames, Names) {
    EXPECT_EQ(ImageNames::output(0, 1, "png"), "image.png");
    EXPECT_EQ(ImageNames::output(0, 3, "png"), "image-1.png");
    EXPECT_EQ(ImageNames::output(2, 1, ""), "image-3.png");
    EXPECT_EQ(ImageNames::output(0, 1, ""), "image.png");
    EXPECT_EQ(ImageNames::variantSlug("sunset", 0, 1), "sunset");
    EXPECT_EQ(ImageNames::variantSlug("sunset", 3, 1), "sunset");
    EXPECT_EQ(ImageNames::variantSlug("sunset", 1, 4), "sunset-2");
    EXPECT_EQ(ImageNames::variantTitle("Sunset", 1, 4), "Sunset 2");
}

TEST(ImageUsage, ReadsOnlyNumbers) {
    using nlohmann::json;
    EXPECT_EQ(ImageUsage::fromJSON(json::object()), (ImageUsage{0, 0, 0}));
    EXPECT_EQ(ImageUsage::fromJSON(json::array()), (ImageUsage{0, 0, 0}));
    EXPECT_EQ(ImageUsage::fromJSON(json::parse(R"({"input_tokens":"12","cached_input_tokens":true,"output_tokens":7})")),
              (ImageUsage{0, 0, 7}));
    EXPECT_EQ(ImageUsage::fromJSON(json::parse(R"({"input_tokens":12.9,"cached_input_tokens":-3.5,"output_tokens":1e300})")),
              (ImageUsage{12, -3, INT64_MAX}));
    EXPECT_EQ(ImageUsage::fromJSON(json::parse(R"({"input_tokens":18446744073709551615})")),
              (ImageUsage{INT64_MAX, 0, 0}));
}

TEST(ImageFailure, DescriptionIsThePayload) {
    auto failure = ImageFailure::noImage("the image API returned a file that isn't a readable image");
    EXPECT_EQ(failure.description(), "the image API returned a file that isn't a readable image");
    EXPECT_STREQ(failure.what(), "the image API returned a file that isn't a readable image");
    RenderLimit limit{"openai", std::nullopt, std::nullopt, "quota", StateCoding::now()};
    auto limited = ImageFailure::limitReached(limit);
    EXPECT_EQ(limited.description(), "OpenAI refused the render: quota. Renders fail until the account is sorted out.");
}

TEST(Collect, NamesCopiesAndReplacesSafely) {
    test::TempDir dir;
    test::writeFile(dir / "src/a.JPG", "first");
    auto out = dir / "out/nested";
    auto collected = collect({dir / "src/a.JPG"}, 1, out, {});
    EXPECT_EQ(collected.dir, out);
    ASSERT_EQ(collected.images, std::vector<fs::path>{out / "image.jpg"});
    EXPECT_EQ(test::readFile(out / "image.jpg"), "first");

    // Again into the same folder: replaced, not failed. A link planted at the name is
    // replaced itself, never written through.
    test::writeFile(dir / "src/a.JPG", "second");
    test::writeFile(dir / "victim", "keep");
    fs::remove(out / "image.jpg");
    fs::create_symlink(dir / "victim", out / "image.jpg");
    collect({dir / "src/a.JPG"}, 1, out, {});
    EXPECT_FALSE(fs::is_symlink(out / "image.jpg"));
    EXPECT_EQ(test::readFile(out / "image.jpg"), "second");
    EXPECT_EQ(test::readFile(dir / "victim"), "keep");

    // The count decides the names; a source without an extension lands as png.
    test::writeFile(dir / "src/b", "b");
    auto numbered = collect({dir / "src/b"}, 3, out, {});
    EXPECT_EQ(numbered.images, std::vector<fs::path>{out / "image-1.png"});

    auto empty = collect({}, 2, dir / "empty", {});
    EXPECT_TRUE(fs::is_directory(dir / "empty"));
    EXPECT_TRUE(empty.images.empty());
    // Only the final files are left: no temporaries.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

TEST(Collect, FailedCopyKeepsTheOldImageAndEarlierCopies) {
    test::TempDir dir;
    auto out = dir / "out";
    test::writeFile(dir / "one.png", "one");
    test::writeFile(out / "image-2.png", "old second");
    try {
        collect({dir / "one.png", dir / "gone.png"}, 2, out, {});
        ADD_FAILURE() << "copied a missing file";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), "Cannot copy " + (dir / "gone.png").string() + " to " +
                                       (out / "image-2.png").string() + ": No such file or directory");
    }
    EXPECT_EQ(test::readFile(out / "image-1.png"), "one");
    EXPECT_EQ(test::readFile(out / "image-2.png"), "old second");
}

TEST(Collect, WithoutAFolderMakesOneInTheScratchFolder) {
    test::TempDir dir;
    test::writeFile(dir / "x.webp", "w");
    Environment environment{{"TMPDIR", dir.path().string()}};
    auto collected = collect({dir / "x.webp"}, 1, std::nullopt, environment);
    EXPECT_EQ(collected.dir.parent_path(), dir / ("korvanta-" + std::to_string(::getuid())));
    EXPECT_EQ(collected.dir.filename().string().rfind("korvanta-gen-", 0), 0u);
    EXPECT_EQ(collected.images, std::vector<fs::path>{collected.dir / "image.webp"});
    struct stat info {};
    ASSERT_EQ(::stat(collected.dir.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

} // namespace
} // namespace korvanta
