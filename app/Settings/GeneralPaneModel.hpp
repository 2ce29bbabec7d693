#pragma once

#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/Skill/SkillState.hpp"

namespace korvanta::app {

class ToolsModel;

// What the General page of the settings window shows of the design skill, for one showing of
// the page: the last install message, the skill state as last read, and the install button.
// The install itself, and whether one runs, belong to the tools model: a page shown again
// while an install runs shows it running and gets its message; it never starts a second one.
// Made anew each time the page is shown; GUI thread only.
class GeneralPaneModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* tools READ toolsObject WRITE setToolsObject NOTIFY toolsChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
    Q_PROPERTY(bool installing READ installing NOTIFY changed)
    Q_PROPERTY(QString version READ versionLine CONSTANT)

public:
    static constexpr const char* defaultDetail = "Lets Claude Code and Codex in a terminal design icons with korvanta.";

    explicit GeneralPaneModel(QObject* parent = nullptr);

    // The tools model whose skill this page installs; none means no tool can be had. Setting it
    // the first time reads the skill state.
    void setTools(ToolsModel* tools);
    QObject* toolsObject() const;
    void setToolsObject(QObject* tools);

    // The install message, else the state's sentence, else the default description.
    QString detail() const;
    // "Installing…", "Reinstall" when every agent's copy is current, else "Install".
    QString buttonTitle() const;
    bool installing() const;
    const std::optional<std::string>& skillResult() const { return skillResult_; }
    const std::optional<SkillState>& skillState() const { return skillState_; }

    // Starts installing the skill, unless an install runs already.
    Q_INVOKABLE void install();

    // "Version " + short + " (" + build + ")", "?" for a part that is missing.
    static std::string version(const std::string& shortVersion, const std::string& build);
    // The application's own version line.
    static std::string version();

signals:
    void toolsChanged();
    void changed();

private:
    QString versionLine() const { return QString::fromStdString(version()); }
    void readState();
    void finished(const std::string& message);

    QPointer<ToolsModel> tools_;
    bool toolsGiven_ = false;
    std::optional<std::string> skillResult_;
    std::optional<SkillState> skillState_;
    // This showing waits for the running install's message.
    bool awaiting_ = false;
};

} // namespace korvanta::app
