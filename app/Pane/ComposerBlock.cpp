#include "app/Pane/ComposerBlock.hpp"

#include "app/Chat/ModelChoices.hpp"
#include "app/Chat/SessionHub.hpp"
#include "app/Composer/SkillChoice.hpp"
#include "app/Pane/PaneTexts.hpp"
#include "app/Project/ProjectModel.hpp"
#include "app/Settings/ImageModelChoiceModel.hpp"

namespace korvanta::app {

ComposerBlock::Buttons ComposerBlock::buttons(const Inputs& inputs) {
    using Status = AgentSession::Status;
    Buttons result;
    result.field = inputs.active && inputs.status != Status::notInstalled;
    if (inputs.busy) {
        result.options = false;
    } else if (inputs.mock) {
        result.options = true;
    } else {
        result.options = inputs.status == Status::ready || inputs.status == Status::notInstalled;
    }
    result.send = inputs.active && !inputs.blank && inputs.loadingImages == 0 && inputs.canSend;
    result.stop = inputs.busy;
    return result;
}

ComposerBlock::ComposerBlock(QObject* parent) : QObject(parent) { update(); }

void ComposerBlock::setSessionObject(QObject* session) { setSession(qobject_cast<AgentSession*>(session)); }

void ComposerBlock::setSession(AgentSession* session) {
    if (session_ == session) {
        return;
    }
    for (const auto& connection : watched_) {
        disconnect(connection);
    }
    watched_.clear();
    session_ = session;
    if (session) {
        for (auto signal : {&AgentSession::busyChanged, &AgentSession::statusChanged, &AgentSession::draftChanged,
                            &AgentSession::loadingImagesChanged, &AgentSession::loadingHistoryChanged,
                            &AgentSession::attachmentNoteChanged, &AgentSession::harnessChanged,
                            &AgentSession::choicesChanged, &AgentSession::reportedModelChanged,
                            &AgentSession::askingChanged}) {
            watched_.append(connect(session, signal, this, &ComposerBlock::update));
        }
        watched_.append(connect(session, &QObject::destroyed, this, &ComposerBlock::update));
    }
    emit sessionChanged();
    update();
    updateFocus();
    placeFocusSoon();
}

QObject* ComposerBlock::projectObject() const { return project_; }

void ComposerBlock::setProjectObject(QObject* project) { setProject(qobject_cast<ProjectModel*>(project)); }

void ComposerBlock::setProject(ProjectModel* project) {
    if (project_ == project) {
        return;
    }
    for (const auto& connection : projectWatched_) {
        disconnect(connection);
    }
    projectWatched_.clear();
    project_ = project;
    if (project) {
        // The live icons by set are made after `iconsChanged`; the library's lists say they moved.
        projectWatched_.append(connect(project, &ProjectModel::iconsChanged, this, &ComposerBlock::updateFocus));
        projectWatched_.append(connect(project, &ProjectModel::listsChanged, this, &ComposerBlock::updateFocus));
        projectWatched_.append(connect(project, &ProjectModel::setsChanged, this, &ComposerBlock::updateFocus));
    }
    emit projectChanged();
    updateFocus();
}

void ComposerBlock::setActive(bool active) {
    if (active_ == active) {
        return;
    }
    active_ = active;
    emit activeChanged();
    update();
    placeFocusSoon();
}

void ComposerBlock::update() {
    AgentSession* session = session_;
    Inputs inputs;
    inputs.active = active_;
    QString placeholder;
    QString note;
    Label label;
    if (session) {
        inputs.busy = session->busy();
        inputs.status = session->status();
        inputs.mock = session->isMock();
        inputs.blank = session->draft().isBlank();
        inputs.loadingImages = session->loadingImages();
        inputs.canSend = session->canSend();
        placeholder = QString::fromStdString(PaneTexts::placeholder(inputs.busy, session->harness(), session->scope(),
                                                                       session->asking()));
        if (const auto& text = session->attachmentNote()) {
            note = QString::fromStdString(*text);
        }
        const DesignSkill skill = session->designSkill();
        const std::string model = session->modelTitle();
        label.model = QString::fromStdString(model);
        label.style = QString::fromStdString(PaneTexts::styleLabel(skill));
        label.mode = QString::fromStdString(std::string(ModelChoices::modeName(session->permissionMode())));
        label.value = QString::fromStdString(
            PaneTexts::optionsValue(session->harness(), model, skill, session->permissionMode()));
    } else {
        inputs.active = false;
        inputs.status = AgentSession::Status::idle;
    }
    const Buttons buttons = ComposerBlock::buttons(inputs);
    if (!(buttons == buttons_)) {
        buttons_ = buttons;
        emit buttonsChanged();
    }
    if (placeholder != placeholder_) {
        placeholder_ = placeholder;
        emit placeholderChanged();
    }
    if (note != note_) {
        note_ = note;
        emit noteChanged();
    }
    if (!(label == label_)) {
        label_ = label;
        emit labelChanged();
    }
}

void ComposerBlock::updateFocus() {
    bool wants = false;
    auto* project = qobject_cast<ProjectModel*>(project_.data());
    if (session_ && project && session_->scope().kind() == agent::ConversationScope::Kind::set) {
        const auto& live = project->liveBySet();
        const auto found = live.find(session_->scope().setID());
        wants = found == live.end() || found->second.empty();
    }
    if (wants != wantsFocus_) {
        wantsFocus_ = wants;
        emit wantsFocusChanged();
    }
}

ComposerBlock::Focus ComposerBlock::focusFor(bool active, bool wantsFocus) {
    if (!active) {
        return Focus::giveUp;
    }
    return wantsFocus ? Focus::take : Focus::keep;
}

void ComposerBlock::placeFocusSoon() {
    if (placing_) {
        return;
    }
    placing_ = true;
    QMetaObject::invokeMethod(this, &ComposerBlock::placeFocus, Qt::QueuedConnection);
}

void ComposerBlock::placeFocus() {
    placing_ = false;
    if (!session_) {
        return;
    }
    const Shown now{session_->scope(), active_};
    if (shown_ == now) {
        return;
    }
    shown_ = now;
    updateFocus();
    switch (focusFor(active_, wantsFocus_)) {
    case Focus::take:
        emit focusAsked();
        break;
    case Focus::giveUp:
        emit focusGivenUp();
        break;
    case Focus::keep:
        break;
    }
}

void ComposerBlock::send() {
    if (session_) {
        session_->sendDraft();
    }
}

void ComposerBlock::stop() {
    if (session_ && session_->busy()) {
        if (const auto& host = session_->host()) {
            host->interrupt();
        }
    }
}

void ComposerBlock::prefetch(QObject* images) {
    if (session_ && session_->hub()) {
        if (SkillChoice* skills = session_->hub()->skills()) {
            skills->refresh();
        }
    }
    if (auto* model = qobject_cast<ImageModelChoiceModel*>(images)) {
        for (const ImageProvider provider : agent::ImageModelChoice::listedProviders()) {
            if (model->choice().hasKey(provider)) {
                model->loadModels(QString::fromStdString(rawValue(provider)), false);
            }
        }
    }
}

} // namespace korvanta::app
