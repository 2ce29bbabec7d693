#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QVariantList>

#include "app/Chat/ChatRows.hpp"
#include "app/Chat/Rows/QuestionForm.hpp"
#include "app/Chat/Rows/RowGlyph.hpp"

namespace korvanta::app {

// A chat's transcript rows as a list model for the views: one entry per row with every field its
// kind draws, each outside text in its plain form (OutsideText); every change is reported for
// the rows it touches. It also keeps what the views must not lose while rows scroll in and out:
// which tool lines are open, and the forms of open question cards. Reads the rows it is told
// about and lives on the GUI thread with them.
class ChatRowModel : public QAbstractListModel, public ChatRows::Observer {
    Q_OBJECT

public:
    // In row-kind order.
    enum class Kind { user, text, tool, permission, question, notice, builds, footer };
    Q_ENUM(Kind)

    enum Role {
        rowIDRole = Qt::UserRole + 1,
        kindRole,
        // The user's prompt, the agent's prose as received, a notice, a footer line.
        textRole,
        streamingRole,
        // The agent's prose split at its last blank line: what stands before it, with the first
        // of its two line breaks (empty without one), and the paragraph after it, the one a
        // streaming reply grows. Stacked, the two show the lines the whole text shows.
        settledRole,
        tailRole,
        // Finished prose as escaped rich text (empty while streaming).
        proseRole,
        // A notice's or a footer's second line.
        detailRole,
        // A user bubble: its text with its pills as escaped rich text (pills are images of the
        // "bubblepill" provider), and "with …" for references the text does not name.
        bubbleRole,
        captionRole,
        // Tool lines.
        toolNameRole,
        summaryRole,
        inputRole,
        resultRole,
        resultTitleRole,
        glyphRole,
        glyphColorRole,
        expandableRole,
        expandedRole,
        // Cards: the request answered by the chat, the title, the request text, the agent's
        // description; `answered` with its `lines` ({symbol, color, label, text, help}).
        requestIDRole,
        titleRole,
        requestTextRole,
        descriptionRole,
        answeredRole,
        linesRole,
        // Question cards: the questions as drawn, and the form's state ({selected, given,
        // doneEnabled, sendEnabled, text}, each a list by question).
        sectionsRole,
        formRole,
        // The tooltip of a question card's "Decline".
        declineHelpRole,
        // Built packages: {path, name}.
        packagesRole,
        // A footer of a failed turn.
        failedRole,
        // A notice's or a footer's offered command (a sign-in): the command to copy, and whether
        // "Open in Terminal" can run it; empty and false without one.
        fixCommandRole,
        fixTerminalRole,
        // The space above the row, which depends on the row before it (the first row has none).
        gapRole,
    };
    Q_ENUM(Role)

    explicit ChatRowModel(const ChatRows& rows, QObject* parent = nullptr);

    static Kind kindOf(const AgentRow::Kind& kind) { return static_cast<Kind>(kind.value.index()); }
    static QColor color(RowGlyph::Tone tone);

    // The open project's folder (file paths of permission cards are shown relative to it) and
    // the agent's short name ("Claude", "Codex") that question cards name.
    void setRoot(std::string root);
    void setAgentName(std::string name);
    // Hears the whole answer of a question card's form, with the card's request id.
    void setAnswerQuestion(std::function<void(const std::string&, const QuestionCard::Answer&)> answer) {
        answerQuestion_ = std::move(answer);
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Tool lines: opens or folds the row's line.
    Q_INVOKABLE void toggle(const QString& rowID);
    // Folds every open tool line (a transcript coming back on screen starts with all folded).
    Q_INVOKABLE void collapseAll();
    // Question forms, by row id and question (and option) index.
    Q_INVOKABLE void press(const QString& rowID, int question, int option);
    Q_INVOKABLE void done(const QString& rowID, int question);
    Q_INVOKABLE void setTyped(const QString& rowID, int question, const QString& text);
    Q_INVOKABLE void sendTyped(const QString& rowID, int question);
    // The typed answer a form keeps for a question (the field starts with it when redrawn).
    Q_INVOKABLE QString typed(const QString& rowID, int question) const;

    void inserted(std::size_t index) override;
    void changed(std::size_t index) override;
    void reset() override;
    void removing(std::size_t index) override;
    void removed(std::size_t index) override;

private:
    struct Found {
        int index = -1;
        const QuestionCard* card = nullptr;
    };
    Found openQuestion(const QString& rowID) const;
    QuestionForm& form(const std::string& rowID, const QuestionCard& card);
    void formChanged(const Found& found, const QuestionForm::Whole& whole);
    QVariant formState(const std::string& rowID, const QuestionCard& card) const;
    // Tells that the gap of `row` (when there is such a row) may have changed.
    void regap(int row);
    // What a row was when the views last heard of it: a change that keeps its kind tells only
    // the roles of that kind, and a text that only grew tells only its text and its last
    // paragraph (and what stands before it when a paragraph was closed).
    struct Shape {
        Kind kind = Kind::user;
        bool streaming = false;
        // A streaming text's part before its last paragraph.
        QString settled;
    };
    static Shape shapeOf(const AgentRow& row);
    static QList<int> rolesOf(Kind kind);

    const ChatRows& rows_;
    // The rows the views know of; rows are added at the end, taken out one at a time, or replaced
    // whole.
    int shown_ = 0;
    std::vector<Shape> shapes_;
    std::string root_;
    std::string agentName_ = "Claude";
    std::set<std::string> expanded_;
    std::map<std::string, QuestionForm> forms_;
    std::function<void(const std::string&, const QuestionCard::Answer&)> answerQuestion_;
};

} // namespace korvanta::app
