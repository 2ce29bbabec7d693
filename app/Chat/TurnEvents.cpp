#include "app/Chat/TurnEvents.hpp"

#include <chrono>
#include <set>

#include <QTimer>

#include "agent/Conversation/OutsideText.hpp"
#include "agent/Permissions/PermissionPolicy.hpp"
#include "app/Chat/AgentHome.hpp"
#include "app/Chat/AgentSession.hpp"
#include "app/Chat/AgentSignIn.hpp"
#include "app/Chat/AlwaysAllowKey.hpp"
#include "app/Chat/ExitReason.hpp"
#include "app/Chat/PermissionStorage.hpp"
#include "app/Chat/RetryText.hpp"
#include "app/Chat/Rows/BuiltPackage.hpp"
#include "app/Chat/SessionHub.hpp"
#include "app/Chat/TaskList.hpp"
#include "app/Hosts/CodexThreadCatalog.hpp"

namespace korvanta::app {

void TurnEvents::handle(const agent::AgentEvent& event) {
    using E = agent::AgentEvent;
    // Output ends a passing notice and shows an error message held back for the result.
    if (event.as<E::Permission>() != nullptr || event.as<E::Question>() != nullptr ||
        event.as<E::MessageStart>() != nullptr || event.as<E::BlockStart>() != nullptr ||
        event.as<E::TextDelta>() != nullptr || event.as<E::Message>() != nullptr) {
        chat_.notices_.output(chat_.rows_);
        chat_.retries_.progressed();
        showHeld(chat_.notices_.release());
    }
    if (const auto* session = event.as<E::Session>()) {
        chat_.reported(session->id, session->model);
        if (!chat_.busy_) {
            chat_.setBusy(true);
        }
    } else if (const auto* permission = event.as<E::Permission>()) {
        flushText();
        decidePermission(permission->request);
    } else if (const auto* question = event.as<E::Question>()) {
        flushText();
        chat_.rows_.addRequest(question->request.requestID, AgentRow::Kind::question(QuestionCard{question->request}));
        chat_.updateAsking();
    } else if (const auto* resolved = event.as<E::RequestResolved>()) {
        withdraw(resolved->requestID);
    } else if (const auto* notice = event.as<E::Notice>()) {
        if (notice->warning) {
            chat_.notices_.warn(chat_.rows_, notice->text, notice->detail);
        } else if (notice->retrying) {
            // A reconnection says what it waits for in words; the agent's own text is its detail.
            const RetryText::Shown shown = RetryText::retrying(chat_.harness_, notice->text, notice->detail);
            chat_.notices_.report(chat_.rows_, shown.text, shown.detail, true);
        } else {
            chat_.notices_.report(chat_.rows_, notice->text, notice->detail, false);
        }
        // Claude Code gives up by itself after its own count of retries and then says why; only
        // a Codex turn can wait without end and needs the chat to give it up.
        if (notice->retrying && chat_.busy_ && chat_.harness_ == agent::Harness::codex) {
            chat_.retries_.retrying(RetryWatch::reasonOf(notice->text, notice->detail), notice->stalled);
        }
    } else if (event.as<E::MessageStart>() != nullptr) {
        flushText();
        chat_.rows_.forgetLiveBlocks();
    } else if (const auto* start = event.as<E::BlockStart>()) {
        if (const auto* tool = start->kind.as<E::BlockKind::ToolUse>()) {
            chat_.rows_.startTool(tool->id, tool->name);
        } else if (start->kind.as<E::BlockKind::Text>() != nullptr) {
            chat_.rows_.startText(start->index);
        }
    } else if (const auto* delta = event.as<E::TextDelta>()) {
        if (chat_.rows_.addDelta(delta->index, delta->text)) {
            scheduleFlush();
        }
    } else if (event.as<E::BlockStop>() != nullptr) {
        flushText();
    } else if (const auto* message = event.as<E::Message>()) {
        flushText();
        if (message->message.apiError) {
            // The agent writes the same message to its transcript: whether it is shown or left
            // to the footer, reading it back adds nothing.
            chat_.rows_.markKnown(message->message.uuid);
            showHeld(chat_.notices_.hold(message->message));
        } else {
            chat_.absorb(PreparedMessage(message->message, chat_.root_.string(), chat_.toolCommand()), true);
        }
    } else if (const auto* ended = event.as<E::TurnEnded>()) {
        finish(ended->result);
    } else if (const auto* unsupported = event.as<E::UnsupportedRequest>()) {
        if (const auto& host = chat_.slot_.host()) {
            host->refuse(unsupported->requestID, unsupported->subtype);
        }
    } else if (const auto* tasks = event.as<E::BackgroundTasks>()) {
        updateTasks(tasks->tasks);
    } else if (const auto* progress = event.as<E::TaskProgress>()) {
        if (auto changed = TaskList::progressed(chat_.tasks_, progress->id, progress->activity)) {
            chat_.setTasks(std::move(*changed));
        }
    } else if (const auto* taskEnd = event.as<E::TaskEnded>()) {
        taskEnded(taskEnd->id, taskEnd->outcome, taskEnd->summary);
    }
}

void TurnEvents::decidePermission(const agent::PermissionRequest& request) {
    agent::PermissionMode mode = agent::PermissionMode::default_;
    std::optional<std::string> toolPath;
    if (chat_.hub_ != nullptr) {
        if (chat_.hub_->home() == nullptr) {
            chat_.hub_->syncPermissionMode();
        }
        mode = chat_.hub_->permissionMode();
        toolPath = chat_.hub_->toolPath();
    }
    // The agent's "~" is the home of the environment it was started in.
    const Environment* agentEnvironment = chat_.install_ ? &chat_.install_->environment : nullptr;
    auto policy = PermissionStorage::policy(mode, chat_.cwd_, chat_.root_, toolPath, agentEnvironment);
    // A request that grants more than it shows is never answered by an earlier "always allow".
    const std::optional<std::string> key = AlwaysAllowKey::of(request);
    bool allowed = policy.decide(request) == agent::PermissionPolicy::Decision::allow ||
                   (!request.alwaysAsk && key && chat_.alwaysAllowed_.contains(*key));
    if (allowed) {
        if (const auto& host = chat_.slot_.host()) {
            host->answer(request, PermissionCard::Answer::allowed);
        }
        return;
    }
    chat_.rows_.addRequest(request.requestID, AgentRow::Kind::permission(PermissionCard{request}));
    chat_.updateAsking();
}

void TurnEvents::scheduleFlush() {
    if (flushScheduled_) {
        return;
    }
    flushScheduled_ = true;
    QTimer::singleShot(AgentSession::flushMilliseconds, &chat_, [this] { flushText(); });
}

void TurnEvents::flushText() {
    flushScheduled_ = false;
    chat_.rows_.flush();
}

void TurnEvents::withdraw(const std::string& requestID) {
    chat_.rows_.withdraw(requestID);
    chat_.updateAsking();
}

void TurnEvents::showHeld(std::optional<agent::AgentMessage> message) {
    if (message) {
        chat_.absorb(PreparedMessage(*message, chat_.root_.string(), chat_.toolCommand()), true);
    }
}

void TurnEvents::abandonTurn() {
    if (const auto& host = chat_.slot_.host()) {
        host->interrupt();
    }
}

void TurnEvents::endAbandonedTurn() {
    if (!chat_.busy_ || !chat_.retries_.abandoned()) {
        return;
    }
    std::optional<std::chrono::milliseconds> elapsed;
    if (chat_.turnStarted_) {
        elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - *chat_.turnStarted_);
    }
    finish(RetryWatch::failed(*chat_.retries_.abandoned(), elapsed));
    // Nothing more of that turn may reach the chat: the process goes.
    chat_.slot_.abandon();
}

void TurnEvents::endTurn(bool interrupted) {
    chat_.retries_.ended();
    showHeld(chat_.notices_.end(chat_.rows_));
    flushScheduled_ = false;
    chat_.rows_.endTurn(interrupted);
    chat_.updateAsking();
    chat_.setBusy(false);
    chat_.bumpRevision();
}

void TurnEvents::finish(const agent::TurnResult& reported) {
    // A turn given up after endless retries stopped for their reason, however the agent ended
    // it; one the user stopped while a retry showed keeps that reason.
    const std::optional<std::string> retryReason = chat_.retries_.reason();
    const std::optional<std::string> abandoned = chat_.retries_.abandoned();
    const agent::TurnResult result = chat_.retries_.settle(reported);
    std::optional<double> cost = TurnFooter::turnCost(result.totalCostUSD, chat_.costBaseline_);
    showHeld(chat_.notices_.finish(chat_.rows_, result));
    auto started = chat_.turnStarted_;
    chat_.noteHost();
    bool interrupted = result.wasInterrupted();
    endTurn(interrupted);
    if (started && chat_.hub_ != nullptr) {
        // The owner names the icons whose builds changed since shortly before the turn; without
        // an owner a set chat looks at every icon of its set.
        std::optional<std::set<std::string>> touched;
        if (AgentHome* home = chat_.hub_->home()) {
            touched = home->iconsWithBuilds(*started - std::chrono::seconds(2));
        }
        auto packages = BuiltPackage::made(chat_.hub_->store(), chat_.scope_, chat_.slot_.hosts(), touched, *started);
        if (!packages.empty()) {
            chat_.append(AgentRow::Kind::builds(std::move(packages)));
        }
    }
    TurnFooter footer = TurnFooter::of(result, cost);
    // The retries' reason in words, the agent's own in the detail: the row says the turn stopped
    // and why.
    std::optional<std::string> stoppedFor = abandoned ? abandoned : footer.stopped && !footer.error ? retryReason : std::nullopt;
    if (stoppedFor) {
        footer.stopped = true;
        footer.error = TurnFooter::clippedError(RetryText::stopped(chat_.harness_, *stoppedFor));
        footer.detail = *stoppedFor;
        // The agent records the turn as interrupted: the chat keeps why.
        chat_.answers_.stopped(*footer.error, footer.detail);
    }
    if (footer.error && chat_.install_ && AgentSignIn::signedOut(*footer.error)) {
        footer.fix = AgentSignIn::fix(chat_.harness_, *chat_.install_, chat_.cwd());
    }
    chat_.append(AgentRow::Kind::footer(std::move(footer)));
    if (chat_.follower_.takeDirty()) {
        chat_.readTranscript();
    }
    if (chat_.harness_ == agent::Harness::codex && chat_.sessionID_ && chat_.hub_ != nullptr) {
        if (CodexThreadCatalog* threads = chat_.hub_->codexThreads()) {
            threads->touch(*chat_.sessionID_);
        }
    }
    chat_.refreshSessions();
}

void TurnEvents::updateTasks(const std::vector<agent::BackgroundTask>& reported) {
    chat_.setTasks(TaskList::reported(chat_.tasks_, reported, std::chrono::system_clock::now()));
}

void TurnEvents::taskEnded(const std::string& id, agent::TaskOutcome outcome,
                             const std::optional<std::string>& summary) {
    auto ended = TaskList::ended(chat_.tasks_, id, outcome, summary);
    if (!ended) {
        return;
    }
    if (const auto* notice = ended->notice ? ended->notice->as<AgentRow::Kind::Notice>() : nullptr) {
        chat_.append(TurnNotices::notice(notice->text, notice->detail));
    }
    chat_.setTasks(std::move(ended->tasks));
}

void TurnEvents::exited(std::int32_t status, const std::string& stderrText) {
    // The exit names the end of this host: later events of it can no longer reach the chat.
    chat_.slot_.vacate();
    endTurn(false);
    auto unfinished = TaskList::unfinished(chat_.tasks_);
    if (!chat_.tasks_.empty()) {
        chat_.setTasks({});
    }
    // Log records, warnings and backtraces on standard error are not the reason, and the warnings
    // the chat shows as rows are not repeated in the detail; a reason the chat shows already since
    // the last user message (a failure notice, a footer) is not repeated.
    const ExitReason reason = ExitReason::of(stderrText, chat_.notices_.warnings(chat_.rows_));
    bool shown = false;
    if (reason.message) {
        const auto& rows = chat_.rows_.rows();
        for (auto row = rows.rbegin(); row != rows.rend() && !shown; ++row) {
            if (row->kind.as<AgentRow::Kind::User>() != nullptr) {
                break;
            }
            auto holds = [&](const std::optional<std::string>& text) {
                return text && text->find(*reason.message) != std::string::npos;
            };
            if (const auto* notice = row->kind.as<AgentRow::Kind::Notice>()) {
                shown = holds(notice->text) || holds(notice->detail);
            } else if (const auto* footer = row->kind.as<TurnFooter>()) {
                shown = holds(footer->error) || holds(footer->detail);
            }
        }
    }
    chat_.append(AgentRow::Kind::notice(ExitReason::title(chat_.harness_, status), reason.detail(shown)));
    if (!unfinished.empty()) {
        chat_.append(AgentRow::Kind::notice(agent::BackgroundTask::count(unfinished) + " did not finish"));
    }
    chat_.readTranscript();
}

} // namespace korvanta::app
