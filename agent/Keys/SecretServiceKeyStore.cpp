#include "agent/Keys/SecretServiceKeyStore.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <sys/stat.h>

#include <libsecret/secret.h>

#include "agent/Keys/KeyMask.hpp"
#include "agent/Keys/KeyStoreError.hpp"

namespace korvanta::agent {

namespace {

const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema made;
        std::memset(&made, 0, sizeof made);
        made.name = SecretServiceKeyStore::service;
        // Items are found by their attributes, whichever program wrote them.
        made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[2] = {"mask", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &value;
}

struct Error {
    GError* error = nullptr;
    ~Error() {
        if (error) {
            g_error_free(error);
        }
    }
    [[noreturn]] void raise() const {
        throw KeyStoreError(std::string("The keyring refused: ") +
                            (error && error->message ? error->message : "unknown error"));
    }
};

struct Attributes {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    Attributes() = default;
    Attributes(const Attributes&) = delete;
    Attributes(Attributes&& other) noexcept : table(other.table) { other.table = nullptr; }
    ~Attributes() {
        if (table) {
            g_hash_table_unref(table);
        }
    }
    void set(const char* name, const std::string& value) {
        g_hash_table_insert(table, g_strdup(name), g_strdup(value.c_str()));
    }
};

Attributes itemAttributes(ImageProvider provider) {
    Attributes attributes;
    attributes.set("service", SecretServiceKeyStore::service);
    attributes.set("account", rawValue(provider));
    return attributes;
}

struct Items {
    GList* list = nullptr;
    ~Items() { g_list_free_full(list, g_object_unref); }
};

SecretService* connect() {
    Error error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error);
    if (!service) {
        error.raise();
    }
    return service;
}

struct ServiceRef {
    SecretService* service = connect();
    ~ServiceRef() { g_object_unref(service); }
};

} // namespace

bool SecretServiceKeyStore::answers(int milliseconds) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        // Without an address glib would fall back to the runtime folder's bus, then to starting
        // a bus of its own; only the first is an answer.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        struct stat info {};
        if (!runtime || !*runtime || ::stat((std::filesystem::path(runtime) / "bus").c_str(), &info) != 0 ||
            !S_ISSOCK(info.st_mode)) {
            return false;
        }
    }
    Error error;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error.error);
    if (!bus) {
        return false;
    }
    Error callError;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, milliseconds, nullptr, &callError.error);
    g_object_unref(bus);
    if (!reply) {
        return false;
    }
    g_variant_unref(reply);
    return true;
}

std::string SecretServiceKeyStore::label(ImageProvider provider) {
    return "Korvanta " + displayName(provider) + " image key";
}

std::optional<std::string> SecretServiceKeyStore::key(ImageProvider provider) {
    std::lock_guard guard(lock_);
    ServiceRef ref;
    Attributes attributes = itemAttributes(provider);
    Error error;
    Items items{secret_service_search_sync(
        ref.service, schema(), attributes.table,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error.error)};
    if (error.error) {
        error.raise();
    }
    if (!items.list) {
        return std::nullopt;
    }
    SecretValue* value = secret_item_get_secret(SECRET_ITEM(items.list->data));
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> result;
    if (bytes && length > 0 && g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
        result = std::string(bytes, length);
    }
    secret_value_unref(value);
    return result;
}

std::map<ImageProvider, std::string> SecretServiceKeyStore::masks() {
    std::lock_guard guard(lock_);
    ServiceRef ref;
    Attributes attributes;
    attributes.set("service", service);
    Error error;
    Items items{secret_service_search_sync(ref.service, schema(), attributes.table, SECRET_SEARCH_ALL, nullptr,
                                           &error.error)};
    if (error.error) {
        error.raise();
    }
    std::map<ImageProvider, std::string> result;
    for (GList* node = items.list; node; node = node->next) {
        GHashTable* found = secret_item_get_attributes(SECRET_ITEM(node->data));
        if (!found) {
            continue;
        }
        const char* account = static_cast<const char*>(g_hash_table_lookup(found, "account"));
        const char* mask = static_cast<const char*>(g_hash_table_lookup(found, "mask"));
        if (account) {
            if (auto provider = imageProvider(account)) {
                result[*provider] = mask ? std::string(mask) : std::string("Saved key");
            }
        }
        g_hash_table_unref(found);
    }
    return result;
}

void SecretServiceKeyStore::save(const std::string& key, ImageProvider provider) {
    std::lock_guard guard(lock_);
    ServiceRef ref;
    Attributes lookup = itemAttributes(provider);
    Attributes stored = itemAttributes(provider);
    stored.set("mask", KeyMask::mask(key));

    Error searchError;
    Items items{secret_service_search_sync(ref.service, schema(), lookup.table, SECRET_SEARCH_UNLOCK, nullptr,
                                           &searchError.error)};
    if (searchError.error) {
        searchError.raise();
    }
    if (items.list) {
        SecretItem* item = SECRET_ITEM(items.list->data);
        SecretValue* value = secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain");
        Error secretError;
        gboolean done = secret_item_set_secret_sync(item, value, nullptr, &secretError.error);
        secret_value_unref(value);
        if (!done) {
            secretError.raise();
        }
        Error attributeError;
        if (!secret_item_set_attributes_sync(item, schema(), stored.table, nullptr, &attributeError.error)) {
            attributeError.raise();
        }
        return;
    }
    Error storeError;
    if (!secret_password_storev_sync(schema(), stored.table, SECRET_COLLECTION_DEFAULT, label(provider).c_str(),
                                     key.c_str(), nullptr, &storeError.error)) {
        storeError.raise();
    }
}

void SecretServiceKeyStore::deleteKey(ImageProvider provider) {
    std::lock_guard guard(lock_);
    Attributes attributes = itemAttributes(provider);
    Error error;
    secret_password_clearv_sync(schema(), attributes.table, nullptr, &error.error);
    if (error.error) {
        error.raise();
    }
}

} // namespace korvanta::agent
