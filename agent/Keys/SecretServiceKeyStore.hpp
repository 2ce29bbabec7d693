#pragma once

#include <mutex>

#include "agent/Keys/ImageKeyStoring.hpp"

namespace korvanta::agent {

// The key store of the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret: one
// item per provider with the attributes service = "app.korvanta.Korvanta.image-key", account =
// the provider's raw value and mask = the key's mask; the secret is the key's UTF-8 bytes. A
// new item is labelled "Korvanta {display name} image key"; replacing a key keeps the label.
// Calls are serialised; a locked collection may make the service ask the user to unlock it.
class SecretServiceKeyStore final : public ImageKeyStoring {
public:
    static constexpr const char* service = "app.korvanta.Korvanta.image-key";

    // Whether a Secret Service answers on this process's session bus within `seconds`. A
    // process without a session bus never starts one.
    static bool answers(int milliseconds = 5000);
    static std::string label(ImageProvider provider);

    std::optional<std::string> key(ImageProvider provider) override;
    std::map<ImageProvider, std::string> masks() override;
    void save(const std::string& key, ImageProvider provider) override;
    void deleteKey(ImageProvider provider) override;

private:
    std::mutex lock_;
};

} // namespace korvanta::agent
