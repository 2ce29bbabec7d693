#pragma once

#include <memory>
#include <unordered_map>

#include <QPointer>
#include <QString>
#include <QTextCharFormat>
#include <QTextDocument>

#include "app/Composer/ComposerDraft.hpp"
#include "app/Composer/TokenPill.hpp"

class QTextCursor;

namespace korvanta::app {

class PillObject;

// A composer draft in the text document of the field: text runs as text, every pill as one
// object replacement character (U+FFFC) whose format names the token by id; the pill is drawn
// from the tokens this document knows. Every line is exactly 18 px high. Reading back a rendered
// draft gives an equal draft (the same token objects).
//
// The tokens stay known until the whole draft is replaced, so that undoing the removal of a
// pill brings back the same pill. GUI thread only.
class ComposerDocument {
public:
    static constexpr double lineHeight = 18;
    // The text format's object type of a pill, and the format property holding its token's id.
    static constexpr int objectType = QTextFormat::UserObject + 41;
    static constexpr int tokenProperty = QTextFormat::UserProperty + 41;

    // Draws the pills of `document` (which it does not own).
    explicit ComposerDocument(QTextDocument* document);
    ~ComposerDocument();
    ComposerDocument(const ComposerDocument&) = delete;
    ComposerDocument& operator=(const ComposerDocument&) = delete;

    QTextDocument* document() const { return document_; }

    // The draft of the characters from `from` to `to` (the whole text by default): runs of text
    // merged into one part, a line break as "\n", each pill character as its token; object
    // characters of any other kind, and pills whose token is unknown, vanish.
    ComposerDraft draft() const;
    ComposerDraft draft(int from, int to) const;
    // Inserts the parts at the cursor (replacing its selection) as one undo step; the cursor
    // ends after them.
    void insert(QTextCursor& cursor, const ComposerDraft& draft);
    // Replaces the whole text with the draft, outside the undo history, and forgets the tokens
    // of the previous draft.
    void replace(const ComposerDraft& draft);
    bool isEmpty() const;

    // The known token of a pill character's format; null for anything else.
    std::shared_ptr<const ComposerToken> tokenAt(const QTextFormat& format) const;
    // The pill's drawing in the field look (made once per token).
    const TokenPill::Drawing* drawingOf(const QString& id) const;

    // The height of the text laid out at `width`, measured on a copy of the document so the
    // field's own layout is not touched.
    double measure(double width) const;

    // Formats of the field's text: plain text, a pill, a line.
    static QTextCharFormat textFormat();
    QTextCharFormat pillFormat(const std::shared_ptr<const ComposerToken>& token);
    static QTextBlockFormat blockFormat();

private:
    struct Known {
        std::shared_ptr<const ComposerToken> token;
        TokenPill::Drawing drawing;
    };
    void know(const std::shared_ptr<const ComposerToken>& token);
    void insertText(QTextCursor& cursor, const std::string& text);

    QPointer<QTextDocument> document_;
    std::unique_ptr<PillObject> pills_;
    std::unordered_map<QString, Known> known_;
};

} // namespace korvanta::app
