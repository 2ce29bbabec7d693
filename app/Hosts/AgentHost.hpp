#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QObject>

#include "agent/Conversation/MessageImage.hpp"
#include "agent/Conversation/PermissionRequest.hpp"
#include "agent/Conversation/QuestionRequest.hpp"
#include "app/Chat/Rows/PermissionCard.hpp"
#include "app/Chat/Rows/QuestionCard.hpp"

namespace korvanta::app {

// Everything a chat needs of one running coding-agent child process. Hosts are held through
// shared pointers and compared by identity. All members are called on the GUI thread.
class AgentHost {
public:
    virtual ~AgentHost() = default;

    // The child's process id (0 before launch).
    virtual std::int32_t processIdentifier() const = 0;
    virtual bool isRunning() const = 0;
    // A user turn has been sent or started and has not ended.
    virtual bool turnOpen() const = 0;
    // The agent last reported background tasks still running.
    virtual bool hasBackgroundTasks() const = 0;

    virtual void send(const std::string& text, const std::vector<agent::MessageImage>& images) = 0;
    virtual void answer(const agent::PermissionRequest& request, PermissionCard::Answer answer) = 0;
    virtual void answer(const agent::QuestionRequest& request, const QuestionCard::Answer& answer) = 0;
    // Rejects a request the application does not handle.
    virtual void refuse(const std::string& requestID, const std::string& subtype) = 0;
    virtual void interrupt() = 0;
    virtual void terminate() = 0;
    // Calls `done` on the receiver's thread when the child's end has been reported or `timeout`
    // seconds have passed.
    virtual void whenExited(double timeout, QObject* receiver, std::function<void()> done) = 0;
};

} // namespace korvanta::app
