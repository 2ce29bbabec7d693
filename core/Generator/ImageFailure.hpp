#pragma once

#include <exception>
#include <string>

#include "core/Generator/RenderLimit.hpp"

namespace korvanta {

// Every render failure, with the sentence shown to the user or the coding agent.
class ImageFailure : public std::exception {
public:
    enum class Kind {
        // The chosen provider cannot be used as configured.
        unavailable,
        // The request itself is not acceptable.
        invalidRequest,
        // The render ran but no usable image came out.
        noImage,
        // The provider reports a usage or spending limit.
        limit,
    };

    static ImageFailure unavailable(std::string text) { return {Kind::unavailable, std::move(text), {}}; }
    static ImageFailure invalidRequest(std::string text) { return {Kind::invalidRequest, std::move(text), {}}; }
    static ImageFailure noImage(std::string text) { return {Kind::noImage, std::move(text), {}}; }
    static ImageFailure limitReached(RenderLimit limit) { return {Kind::limit, {}, std::move(limit)}; }

    Kind kind() const { return kind_; }
    // The payload text of the three text cases (empty for a limit).
    const std::string& text() const { return text_; }
    // The recorded limit of a limit failure.
    const RenderLimit& limit() const { return limit_; }

    // The payload text exactly; for a limit its message at the current time in the current
    // time zone, worked out anew each time it is asked for.
    std::string description() const;
    const char* what() const noexcept override;

    friend bool operator==(const ImageFailure& a, const ImageFailure& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && (a.kind_ != Kind::limit || a.limit_ == b.limit_);
    }

private:
    ImageFailure(Kind kind, std::string text, RenderLimit limit)
        : kind_(kind), text_(std::move(text)), limit_(std::move(limit)) {}

    Kind kind_;
    std::string text_;
    RenderLimit limit_;
    mutable std::string shown_;
};

} // namespace korvanta
