/*
 * Makes the transcript's C++ classes and its image provider available to QML. The type
 * registration holds for the whole process, while the provider has to be installed on each engine
 * that draws pills.
 */
#include "app/Chat/ChatTypes.hpp"

#include <QQmlEngine>
#include <QtQml/qqml.h>

#include "app/Chat/BubblePillProvider.hpp"
#include "app/Chat/ChatRowModel.hpp"
#include "app/Chat/Pane/TranscriptFollow.hpp"
#include "app/Chat/Pane/TranscriptHold.hpp"

namespace korvanta::app {

void ChatTypes::registerTypes() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    // QML can read the model's enums but cannot create one; the text is the error shown on an
    // attempt.
    qmlRegisterUncreatableType<ChatRowModel>(uri, 1, 0, "ChatRowModel", QStringLiteral("rows come from a chat"));
    qmlRegisterType<TranscriptFollow>(uri, 1, 0, "TranscriptFollow");
    qmlRegisterType<TranscriptHold>(uri, 1, 0, "TranscriptHold");
}

void ChatTypes::install(QQmlEngine& engine) {
    if (engine.imageProvider(QStringLiteral("bubblepill")) == nullptr) {
        // The engine takes ownership of the provider, so nothing here deletes it.
        engine.addImageProvider(QStringLiteral("bubblepill"), new BubblePillProvider);
    }
}

} // namespace korvanta::app
