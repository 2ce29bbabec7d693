#include "agent/Conversation/ConversationScope.hpp"

#include <algorithm>

#include "core/Store/ChatSessions.hpp"
#include "core/Store/ProjectStore.hpp"

namespace korvanta::agent {

namespace {

std::string key(Harness harness) { return std::string(rawValue(harness)); }

std::optional<std::string> current(const std::map<std::string, std::string>& chat, Harness harness) {
    auto it = chat.find(key(harness));
    if (it == chat.end() || !ChatSessions::isPlainToken(it->second)) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace

ConversationScope::Record ConversationScope::read(const ProjectStore& store) const {
    if (kind_ == Kind::set) {
        IconSet set = store.readSet(setID_);
        return {std::move(set.chat), std::move(set.chatHistory)};
    }
    IconSnapshot snapshot = store.readIcon(setID_, *slug_);
    return {std::move(snapshot.icon.chat), std::move(snapshot.icon.chatHistory)};
}

void ConversationScope::write(ProjectStore& store, Harness harness, const std::optional<std::string>& session) const {
    if (kind_ == Kind::set) {
        store.setChat(setID_, key(harness), session);
    } else {
        store.setIconChat(setID_, *slug_, key(harness), session);
    }
}

std::optional<std::string> ConversationScope::storedSession(Harness harness, const ProjectStore& store) const {
    return current(read(store).chat, harness);
}

std::optional<Harness> ConversationScope::storedHarness(const ProjectStore& store) const {
    return storedChat(store).harness;
}

ConversationScope::StoredSessions ConversationScope::storedSessions(Harness harness, const ProjectStore& store) const {
    Record record = read(store);
    return {current(record.chat, harness), ChatSessions::sessions(record.chat, record.chatHistory, key(harness))};
}

ConversationScope::StoredChat ConversationScope::storedChat(const ProjectStore& store) const {
    Record record = read(store);
    StoredChat chat;
    for (Harness harness : allHarnesses) {
        if (auto session = current(record.chat, harness)) {
            chat.current[harness] = std::move(*session);
        }
        auto sessions = ChatSessions::sessions(record.chat, record.chatHistory, key(harness));
        if (!sessions.empty()) {
            chat.sessions[harness] = std::move(sessions);
        }
    }
    if (chat.current.contains(Harness::codex)) {
        chat.harness = Harness::codex;
    } else if (chat.current.contains(Harness::claude)) {
        chat.harness = Harness::claude;
    }
    return chat;
}

void ConversationScope::persistSession(const std::optional<std::string>& session, Harness harness,
                                       ProjectStore& store) const {
    write(store, harness, session);
    if (!session) {
        return;
    }
    Record record = read(store);
    for (Harness other : allHarnesses) {
        if (other == harness) {
            continue;
        }
        auto entry = record.chat.find(key(other));
        if (entry == record.chat.end()) {
            continue;
        }
        auto history = record.chatHistory.find(key(other));
        bool recorded = history != record.chatHistory.end() &&
                        std::find(history->second.begin(), history->second.end(), entry->second) !=
                            history->second.end();
        if (!recorded) {
            write(store, other, entry->second);
        }
        write(store, other, std::nullopt);
    }
}

} // namespace korvanta::agent
