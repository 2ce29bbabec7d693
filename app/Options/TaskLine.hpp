#pragma once

#include <string>
#include <vector>

#include "app/Chat/Rows/TaskActivity.hpp"
#include "core/Base/StateCoding.hpp"

namespace korvanta::app {

// The texts of the background task line above the composer and of its card, from the chat's
// task list. Pure functions of the list and the time.
class TaskLine {
public:
    TaskLine() = delete;

    // How a card row's trailing text is coloured.
    enum class Tone { quaternary, fail };

    // The line's status in its parts: the running tasks' summary, "N failed" and "N stopped"
    // (empty when none), and the clock of `elapsed` seconds.
    struct Parts {
        std::string summary;
        std::string failed;
        std::string stopped;
        std::string clock;
        bool operator==(const Parts&) const = default;
    };
    static Parts parts(const std::vector<TaskActivity>& tasks, double elapsed);
    // Where the line's clock starts: the earliest start of a running task, else `now`.
    static Date clockStart(const std::vector<TaskActivity>& tasks, Date now);
    // The line's accessibility label (the running tasks' summary) and value (their non-empty
    // descriptions joined by ", ").
    static std::string label(const std::vector<TaskActivity>& tasks);
    static std::string value(const std::vector<TaskActivity>& tasks);

    // One row of the card.
    struct Entry {
        std::string id;
        // "running", "failed", "completed" or "stopped".
        std::string state;
        // The description, else "Agent", "Command" or "Task".
        std::string title;
        // The latest activity, only while the task runs.
        std::string activity;
        // The task's own running time while it runs, else the state word.
        std::string trailing;
        Tone trailingTone;
        bool operator==(const Entry&) const = default;
    };
    static Entry entry(const TaskActivity& task, Date now);
};

} // namespace korvanta::app
