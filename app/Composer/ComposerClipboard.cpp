#include "app/Composer/ComposerClipboard.hpp"

#include <cctype>
#include <unordered_map>

#include <QMimeData>

#include "app/Composer/ClipboardPieces.hpp"

namespace korvanta::app {

namespace {

std::unordered_map<std::string, std::shared_ptr<const ComposerToken>>& registry() {
    static std::unordered_map<std::string, std::shared_ptr<const ComposerToken>> pills;
    return pills;
}

std::string idOf(const ComposerToken& token) {
    return token.id().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

} // namespace

QString ComposerClipboard::type() { return QStringLiteral("application/x-app.korvanta.Korvanta.composer-draft"); }

void ComposerClipboard::write(const ComposerDraft& draft, QMimeData& mime) {
    auto& pills = registry();
    const auto tokens = draft.tokens();
    if (pills.size() + tokens.size() > registryLimit) {
        pills.clear();
    }
    std::vector<ClipboardPiece> pieces;
    for (const ComposerDraft::Part& part : draft.parts) {
        if (const std::string* text = part.textValue()) {
            pieces.push_back(ClipboardPiece::text(*text));
        } else if (const auto* token = std::get_if<std::shared_ptr<const ComposerToken>>(&part.value)) {
            std::string id = idOf(**token);
            pills.insert_or_assign(id, *token);
            pieces.push_back(ClipboardPiece::pill(std::move(id)));
        }
    }
    mime.setData(type(), QByteArray::fromStdString(ClipboardPieces::encode(pieces)));
}

std::unique_ptr<QMimeData> ComposerClipboard::mimeData(const ComposerDraft& draft) {
    auto mime = std::make_unique<QMimeData>();
    write(draft, *mime);
    mime->setText(QString::fromStdString(draft.text()));
    return mime;
}

std::optional<ComposerDraft> ComposerClipboard::read(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasFormat(type())) {
        return std::nullopt;
    }
    const QByteArray data = mime->data(type());
    auto pieces = ClipboardPieces::decode(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    if (!pieces) {
        return std::nullopt;
    }
    const auto& pills = registry();
    ComposerDraft draft;
    for (ClipboardPiece& piece : *pieces) {
        if (piece.kind == ClipboardPiece::Kind::text) {
            if (piece.value.empty()) {
                continue;
            }
            if (!draft.parts.empty() && draft.parts.back().textValue() != nullptr) {
                std::get<std::string>(draft.parts.back().value) += piece.value;
            } else {
                draft.parts.push_back(ComposerDraft::Part::text(std::move(piece.value)));
            }
            continue;
        }
        std::string id = piece.value;
        for (char& c : id) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (auto found = pills.find(id); found != pills.end()) {
            draft.parts.push_back(ComposerDraft::Part::token(found->second));
        }
    }
    return draft;
}

std::size_t ComposerClipboard::registrySize() { return registry().size(); }

} // namespace korvanta::app
