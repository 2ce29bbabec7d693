#include "app/Composer/ComposerPaste.hpp"

#include <QCoreApplication>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>

#include "app/Composer/ComposerChat.hpp"
#include "app/Composer/ComposerClipboard.hpp"
#include "app/Composer/IconDragItems.hpp"

namespace korvanta::app {

bool ComposerPaste::read(ComposerController& field, const QMimeData* mime) {
    ComposerChat* chat = field.session();
    if (chat == nullptr || field.document() == nullptr || mime == nullptr) {
        return false;
    }
    if (auto pasted = ComposerClipboard::read(mime)) {
        field.insert(chat->adopt(*pasted));
        return true;
    }
    const QString iconType = QString::fromLatin1(IconDragItems::mimeType.data(), IconDragItems::mimeType.size());
    if (mime->hasFormat(iconType)) {
        const QByteArray data = mime->data(iconType);
        auto items = IconDragItems::decode(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
        if (!items) {
            return false;
        }
        auto tokens = chat->iconTokens(items->icons);
        if (tokens.empty()) {
            return false;
        }
        field.insertPills(chat->admit(tokens));
        return true;
    }
    return readImages(field, mime);
}

bool ComposerPaste::readImages(ComposerController& field, const QMimeData* mime) {
    auto sources = ComposerImages::sources(mime);
    ComposerChat* chat = field.session();
    if (sources.empty() || chat == nullptr) {
        return false;
    }
    const int granted = chat->roomForImages(static_cast<int>(sources.size()));
    if (granted <= 0) {
        return true;
    }
    sources.resize(static_cast<std::size_t>(granted));
    const int end = field.characterCount();
    const ComposerController::Range remembered = field.selection().value_or(ComposerController::Range{end, end});
    // The hand-back runs on the GUI thread, through the application object that outlives both
    // the chat and the field, and finds out there whether each still exists.
    QPointer<QObject> owner = chat->chatObject();
    QPointer<ComposerController> self(&field);
    QThreadPool::globalInstance()->start([sources = std::move(sources), owner, self, granted, remembered] {
        auto loaded = ComposerImages::load(sources);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [loaded = std::move(loaded), owner, self, granted, remembered]() mutable {
                auto* chat = dynamic_cast<ComposerChat*>(owner.data());
                if (chat == nullptr) {
                    return;
                }
                chat->imagesLoaded(granted);
                if (self != nullptr) {
                    arrived(*self, owner.data(), std::move(loaded), remembered);
                }
            },
            Qt::QueuedConnection);
    });
    return true;
}

void ComposerPaste::arrived(ComposerController& field, QObject* chatObject, std::vector<ComposerImages::Loaded> loaded,
                            ComposerController::Range remembered) {
    ComposerChat* chat = field.session();
    if (chat == nullptr || chat->chatObject() != chatObject || field.document() == nullptr || loaded.empty()) {
        return;
    }
    std::vector<std::shared_ptr<const ComposerToken>> tokens;
    for (auto& image : loaded) {
        const std::int64_t number = chat->nextImageNumber();
        tokens.push_back(ComposerToken::make(ComposerToken::Kind::image(number, std::move(image.image)),
                                             image.thumbnail.isNull() ? QVariant() : QVariant(image.thumbnail)));
    }
    // Over the selection the paste replaced, when it is still the selection; else after the
    // selection, replacing nothing.
    auto current = field.selection();
    if (current && *current == remembered) {
        field.insertPills(tokens, remembered);
    } else if (current) {
        field.insertPills(tokens, ComposerController::Range{current->end, current->end});
    }
}

} // namespace korvanta::app
