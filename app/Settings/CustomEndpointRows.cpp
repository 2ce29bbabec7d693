/*
 * Turns the image settings, the key masks and the login environment into three display rows, each
 * a value, a detail sentence and a state word. The functions are static and keep nothing between
 * calls, so a row is as fresh as its arguments. Two rows test what the settings hold; the key row
 * goes through its sources in order and stops at the first that answers.
 */
#include "app/Settings/CustomEndpointRows.hpp"

#include <QUrl>

#include "agent/Keys/KeyMask.hpp"
#include "core/Base/TextRules.hpp"
#include "core/Generator/CustomEndpointText.hpp"

namespace korvanta::app {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// The address as shown: a password written into it is masked.
QString shownAddress(const std::string& address) {
    QUrl url(text(address));
    // An address without a password skips QUrl's output and is returned as written, since toString
    // could spell it differently.
    if (url.isValid() && !url.password().isEmpty()) {
        url.setPassword(QStringLiteral("\u2022\u2022\u2022\u2022"));
        return url.toString();
    }
    return text(address);
}

} // namespace

CustomEndpointRows::Row CustomEndpointRows::baseURL(const ImageSettings& settings,
                                                    const std::optional<std::string>& settingsFile) {
    // While the file is not known, the plain name keeps the sentences below whole.
    const std::string file = settingsFile.value_or("image.json");
    // A value made only of blanks counts as unset, like an absent one.
    if (!settings.baseURL || TextRules::trimmed(*settings.baseURL).empty()) {
        return {QStringLiteral("Not set"), text("To render here, " + CustomEndpointText::baseURLFix(file) + "."),
                QStringLiteral("missing")};
    }
    std::string detail = "Set in " + file;
    if (settings.dialect) {
        detail += std::string(" \u00B7 ") + rawValue(*settings.dialect) + " requests";
    }
    return {shownAddress(*settings.baseURL), text(detail), QStringLiteral("found")};
}

CustomEndpointRows::Row CustomEndpointRows::model(const ImageSettings& settings,
                                                  const std::optional<std::string>& settingsFile) {
    const std::string file = settingsFile.value_or("image.json");
    const auto chosen = settings.model(ImageProvider::custom);
    if (!chosen || TextRules::trimmed(*chosen).empty()) {
        return {QStringLiteral("Not set"), text("To render here, set " + CustomEndpointText::modelPlace(file) + "."),
                QStringLiteral("missing")};
    }
    return {text(*chosen), text("Set as " + CustomEndpointText::modelPlace(file)), QStringLiteral("found")};
}

CustomEndpointRows::Row CustomEndpointRows::key(const std::map<ImageProvider, std::string>& masks,
                                                const std::optional<Environment>& environment,
                                                const QString& storePlace) {
    // The application's key goes first: korvanta asks the running application before it looks
    // at its own environment.
    if (auto stored = masks.find(ImageProvider::custom); stored != masks.end()) {
        return {QStringLiteral("Found \u00B7 ") + text(stored->second), QStringLiteral("In ") + storePlace,
                QStringLiteral("found")};
    }
    // Until the environment is read, a missing variable can't be told from an unread one, so the
    // row says checking and not missing. A stored key has already returned above and needs no
    // wait.
    if (!environment) {
        return {QStringLiteral("Checking\u2026"), {}, QStringLiteral("checking")};
    }
    const std::string variable = keyVariable(ImageProvider::custom).value_or("KORVANTA_CUSTOM_API_KEY");
    // The mask is made from the trimmed value, so blanks around the key don't show in it. A blank
    // value falls through to "Not found".
    if (auto value = nonEmptyValue(*environment, variable); value && !TextRules::trimmed(*value).empty()) {
        return {QStringLiteral("Found \u00B7 ") + text(agent::KeyMask::mask(TextRules::trimmed(*value))),
                text(variable + " in your login environment"), QStringLiteral("found")};
    }
    return {QStringLiteral("Not found"),
            text("Set " + variable + " in your login environment, or keep the key in ") + storePlace +
                QStringLiteral("."),
            QStringLiteral("missing")};
}

} // namespace korvanta::app
