#include "agent/Keys/KeyStoreChoice.hpp"

#include "agent/Keys/FileKeyStore.hpp"
#include "agent/Keys/SecretServiceKeyStore.hpp"

namespace korvanta::agent {

KeyStoreChoice KeyStoreChoice::make(const Environment& environment) {
    if (SecretServiceKeyStore::answers()) {
        return {Kind::secretService, std::make_shared<SecretServiceKeyStore>()};
    }
    return {Kind::file, std::make_shared<FileKeyStore>(FileKeyStore::defaultURL(environment))};
}

} // namespace korvanta::agent
