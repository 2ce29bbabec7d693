#pragma once

#include <vector>

#include <QObject>

#include "app/Composer/ComposerController.hpp"
#include "app/Composer/ComposerImages.hpp"

class QMimeData;

namespace korvanta::app {

// How the composer's field reads a paste or a drop, in this order: a copied composer selection
// (renumbered and cut to the limit by the chat), dragged icons (pills for the icons the project
// holds), images. Images load off the GUI thread after the chat reserved room for them; the
// hand-back releases that room while the chat exists, whatever became of the field, and numbers
// and inserts the images only when the field still shows that chat.
class ComposerPaste {
public:
    ComposerPaste() = delete;

    // False when the data holds none of these (the field then takes its plain text).
    static bool read(ComposerController& field, const QMimeData* mime);

private:
    static bool readImages(ComposerController& field, const QMimeData* mime);
    static void arrived(ComposerController& field, QObject* chatObject, std::vector<ComposerImages::Loaded> loaded,
                        ComposerController::Range remembered);
};

} // namespace korvanta::app
