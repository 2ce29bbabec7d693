#include "app/App/ChatColumn.hpp"

#include <algorithm>

#include "app/Chat/AgentSession.hpp"
#include "app/Chat/ConversationHub.hpp"
#include "app/Chat/Pane/TranscriptSwap.hpp"
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

ChatColumn::ChatColumn(QObject* parent) : QAbstractListModel(parent) {}

ChatColumn::~ChatColumn() { leave(); }

QObject* ChatColumn::projectObject() const { return project_.data(); }

void ChatColumn::setProjectObject(QObject* project) {
    auto* model = qobject_cast<ProjectModel*>(project);
    if (model == project_) {
        return;
    }
    leave();
    if (project_) {
        disconnect(project_, nullptr, this, nullptr);
    }
    project_ = model;
    if (project_) {
        connect(project_, &ProjectModel::routeChanged, this, &ChatColumn::refresh);
        connect(project_, &ProjectModel::recordsVersionChanged, this, &ChatColumn::refresh);
        connect(project_, &ProjectModel::loadedChanged, this, &ChatColumn::refresh);
    }
    emit projectChanged();
    refresh();
}

void ChatColumn::leave() {
    if (project_ && project_->hub() && scope_) {
        project_->hub()->leaveScreen(*scope_);
    }
    scope_.reset();
}

void ChatColumn::watch(QObject* agent) {
    if (agent == watched_) {
        return;
    }
    if (watched_) {
        disconnect(watched_, nullptr, this, nullptr);
    }
    watched_ = agent;
    if (auto* session = qobject_cast<AgentSession*>(agent)) {
        connect(session, &AgentSession::conversationChanged, this, &ChatColumn::refresh);
    }
}

void ChatColumn::refresh() {
    ConversationHub* hub = project_ ? project_->hub() : nullptr;
    std::optional<agent::ConversationScope> scope = hub ? project_->chatScope() : std::nullopt;
    const bool wasScoped = scope_.has_value();
    if (scope != scope_) {
        const auto old = scope_;
        scope_ = scope;
        if (scope_) {
            hub->activate(*scope_);
        } else if (old && hub) {
            hub->leaveScreen(*old);
        }
    }
    std::optional<TranscriptRetention::Asked> asked;
    if (scope_) {
        AgentSession& session = hub->conversation(*scope_);
        asked = TranscriptRetention::Asked{&session, *scope_, session.conversation()};
    }
    const auto lookup = [hub](const agent::ConversationScope& of) -> QObject* {
        if (!hub) {
            return nullptr;
        }
        const auto found = hub->conversations().find(of);
        return found == hub->conversations().end() ? nullptr : found->second;
    };
    const auto current = retention_.show(asked, lookup);
    TranscriptSwap::shared().begin(current ? std::optional(current->id) : std::nullopt);
    const auto& kept = retention_.kept();

    // Removals first (kept order), then the new slots, which the retention always appends.
    for (int row = static_cast<int>(shown_.size()) - 1; row >= 0; --row) {
        if (std::ranges::find(kept, shown_[row]) == kept.end()) {
            beginRemoveRows({}, row, row);
            shown_.erase(shown_.begin() + row);
            endRemoveRows();
        }
    }
    for (const auto& slot : kept) {
        if (std::ranges::find(shown_, slot) == shown_.end()) {
            const int row = static_cast<int>(shown_.size());
            beginInsertRows({}, row, row);
            shown_.push_back(slot);
            endInsertRows();
        }
    }
    QObject* agent = current ? current->agent : nullptr;
    watch(agent);
    const bool moved = agent != current_;
    current_ = agent;
    if (!shown_.empty()) {
        emit dataChanged(index(0), index(static_cast<int>(shown_.size()) - 1), {activeRole});
    }
    if (moved || wasScoped != scope_.has_value()) {
        emit currentChanged();
    }
}

int ChatColumn::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant ChatColumn::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const auto& slot = shown_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case agentRole: return QVariant::fromValue(slot.agent);
    case activeRole: return scope_.has_value() && slot.agent == current_;
    default: return {};
    }
}

QHash<int, QByteArray> ChatColumn::roleNames() const { return {{agentRole, "agent"}, {activeRole, "active"}}; }

} // namespace korvanta::app
