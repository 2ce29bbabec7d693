#include "app/Detail/BuildSlotText.hpp"

#include <cstdlib>
#include <map>

namespace korvanta::app {

QString BuildSlotText::doing(const std::optional<std::string>& stage) {
    static const std::map<std::string, QString> captions = {
        {"preview", QStringLiteral("Preparing")}, {"draw", QStringLiteral("Drawing layers")},
        {"fit", QStringLiteral("Fitting layers")}, {"pack", QStringLiteral("Packing")},
        {"sheet", QStringLiteral("Reviewing")},
    };
    if (stage) {
        if (auto found = captions.find(*stage); found != captions.end()) {
            return found->second;
        }
    }
    return QStringLiteral("Building");
}

QString BuildSlotText::caption(const std::string& direction) {
    return direction == mainDirection ? QString() : QString::fromStdString(direction);
}

QString BuildSlotText::rendersGone(const std::string& set, const std::string& slug, const std::string& direction) {
    std::string command = "korvanta build " + set + "/" + slug;
    if (direction != mainDirection) {
        command += " --direction " + direction;
    }
    // No control here renders a build again: the words say how.
    return QStringLiteral("The Dark, Clear and Tinted renders of this build are gone (korvanta prune removes them). "
                          "To see them again, ask the agent to build it again, or run: ") +
           QString::fromStdString(command);
}

QString BuildSlotText::accessibleName(const QString& title, const std::string& direction,
                                      const std::optional<std::optional<std::string>>& runningStage) {
    QString text = title + QStringLiteral(", ");
    text += direction == mainDirection ? QStringLiteral("build") : QString::fromStdString(direction) + QStringLiteral(" build");
    if (runningStage) {
        text += QStringLiteral(", ") + doing(*runningStage).toLower();
    }
    return text;
}

QString BuildSlotText::label(BuildAppearance appearance) {
    switch (appearance) {
    case BuildAppearance::standard:
        return QStringLiteral("Default");
    case BuildAppearance::dark:
        return QStringLiteral("Dark");
    case BuildAppearance::clear:
        return QStringLiteral("Clear");
    case BuildAppearance::tinted:
        return QStringLiteral("Tinted");
    }
    return {};
}

QString BuildSlotText::appearanceHelp(BuildAppearance appearance) {
    return QStringLiteral("Show the ") + label(appearance).toLower() + QStringLiteral(" appearance");
}

QString BuildSlotText::toneHelp(bool dark) {
    return dark ? QStringLiteral("Show the light version") : QStringLiteral("Show the dark version");
}

QString BuildSlotText::layersHelp(bool shown) {
    return shown ? QStringLiteral("Hide the layers (L)") : QStringLiteral("Show the layers (L)");
}

bool BuildSlotText::near(long index, long band) { return std::labs(index - band) < 3; }

} // namespace korvanta::app
