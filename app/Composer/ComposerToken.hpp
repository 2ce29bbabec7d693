#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include <QUuid>
#include <QVariant>

#include "agent/Conversation/AgentReference.hpp"
#include "agent/Conversation/MessageImage.hpp"

namespace korvanta::app {

// One pill of the composer: a referenced icon or a pasted image with its number. Tokens are
// shared by every draft that holds them and compared by identity; nothing in one changes after
// it was made.
class ComposerToken {
public:
    struct Kind {
        struct Icon {
            agent::AgentReference reference;
            bool operator==(const Icon&) const = default;
        };
        struct Image {
            std::int64_t number = 0;
            agent::MessageImage image;
            bool operator==(const Image&) const = default;
        };

        std::variant<Icon, Image> value;

        static Kind icon(agent::AgentReference reference) { return {Icon{std::move(reference)}}; }
        static Kind image(std::int64_t number, agent::MessageImage image) { return {Image{number, std::move(image)}}; }

        template <class T>
        const T* as() const {
            return std::get_if<T>(&value);
        }
        bool operator==(const Kind&) const = default;
    };

    // A new token with a fresh id. `thumbnail` holds the pill's small image (a QImage once the
    // views draw pills); it may be empty.
    static std::shared_ptr<const ComposerToken> make(Kind kind, QVariant thumbnail = {});

    ComposerToken(Kind kind, QVariant thumbnail);
    ComposerToken(const ComposerToken&) = delete;
    ComposerToken& operator=(const ComposerToken&) = delete;

    const QUuid& id() const { return id_; }
    const Kind& kind() const { return kind_; }
    const QVariant& thumbnail() const { return thumbnail_; }

    // "image " + number, or "icon " + set + "/" + slug.
    std::string attachmentKey() const;

private:
    QUuid id_;
    Kind kind_;
    QVariant thumbnail_;
};

} // namespace korvanta::app
