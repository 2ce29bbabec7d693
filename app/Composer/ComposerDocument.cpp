/*
 * Converts between a ComposerDraft and the field's text document. Going in, replace and insert
 * turn text into blocks and each pill into one object character whose format holds the token's id,
 * while know stores the token under that id. Coming out, draft walks blocks and fragments and
 * looks the ids up in the same map. The map must last as long as undo can bring a pill back, so it
 * is emptied only where the undo history goes too.
 */
#include "app/Composer/ComposerDocument.hpp"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>

#include "app/Composer/PillObject.hpp"

namespace korvanta::app {

namespace {

constexpr QChar objectCharacter = QChar::ObjectReplacementCharacter;

// Text after text joins the last part and empty text adds none, so "a", a line break and "b" from
// two blocks become the single part "a\nb". Drafts compare part by part, so a split run would make
// equal content look changed.
void appendText(std::vector<ComposerDraft::Part>& parts, const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    if (!parts.empty()) {
        if (auto* last = std::get_if<std::string>(&parts.back().value)) {
            *last += text.toStdString();
            return;
        }
    }
    parts.push_back(ComposerDraft::Part::text(text.toStdString()));
}

} // namespace

ComposerDocument::ComposerDocument(QTextDocument* document)
    : document_(document), pills_(std::make_unique<PillObject>(*this)) {
    if (document_ != nullptr) {
        document_->documentLayout()->registerHandler(objectType, pills_.get());
        QTextCursor cursor(document_);
        cursor.setBlockFormat(blockFormat());
    }
}

// If the document went first, the QPointer is null. Otherwise the layout must let go of the
// handler here, before pills_ is destroyed.
ComposerDocument::~ComposerDocument() {
    if (document_ != nullptr && document_->documentLayout() != nullptr) {
        document_->documentLayout()->unregisterHandler(objectType, pills_.get());
    }
}

QTextCharFormat ComposerDocument::textFormat() { return QTextCharFormat(); }

QTextBlockFormat ComposerDocument::blockFormat() {
    QTextBlockFormat format;
    format.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
    return format;
}

QTextCharFormat ComposerDocument::pillFormat(const std::shared_ptr<const ComposerToken>& token) {
    know(token);
    QTextCharFormat format;
    format.setObjectType(objectType);
    format.setProperty(tokenProperty, token->id().toString(QUuid::WithoutBraces));
    // Set in the line's bottom: the pill sits lower than the text's baseline, centred on the
    // text. Only the object type leaves with the format of text typed after a pill; this
    // alignment and the id do nothing to text.
    format.setVerticalAlignment(QTextCharFormat::AlignBottom);
    return format;
}

// The first token stored under an id stays: a later object with the same id is not drawn, and
// reading the text back gives the first one.
void ComposerDocument::know(const std::shared_ptr<const ComposerToken>& token) {
    const QString id = token->id().toString(QUuid::WithoutBraces);
    if (known_.count(id) == 0) {
        known_.emplace(id, Known{token, TokenPill::drawing(*token, TokenPill::Look::field())});
    }
}

std::shared_ptr<const ComposerToken> ComposerDocument::tokenAt(const QTextFormat& format) const {
    if (format.objectType() != objectType) {
        return nullptr;
    }
    auto found = known_.find(format.stringProperty(tokenProperty));
    return found != known_.end() ? found->second.token : nullptr;
}

const TokenPill::Drawing* ComposerDocument::drawingOf(const QString& id) const {
    auto found = known_.find(id);
    return found != known_.end() ? &found->second.drawing : nullptr;
}

ComposerDraft ComposerDocument::draft() const {
    if (document_ == nullptr) {
        return {};
    }
    // The count includes the last block's separator, so "ab" gives 3; that block has no next one,
    // so it adds no line break.
    return draft(0, document_->characterCount());
}

// The range is half open and counts one position per block separator. With the blocks "ab" and
// "cd" the separator is at 2 and "c" at 3, so draft(1, 4) takes "b", the break and "c", giving the
// one part "b\nc".
ComposerDraft ComposerDocument::draft(int from, int to) const {
    ComposerDraft result;
    if (document_ == nullptr || to <= from) {
        return result;
    }
    for (QTextBlock block = document_->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start >= end) {
                continue;
            }
            const QString text = fragment.text().mid(start - fragment.position(), end - start);
            const QTextCharFormat format = fragment.charFormat();
            const bool pill = format.objectType() == objectType;
            const auto token = pill ? tokenAt(format) : nullptr;
            QString run;
            // Neighbours with the same format can share a fragment, so the same pill twice in a
            // row may be two object characters here, and each must give a token. Without a token
            // the character is dropped and the run continues across it.
            for (QChar c : text) {
                if (c != objectCharacter) {
                    run += c == QChar::LineSeparator ? QChar(QLatin1Char('\n')) : c;
                    continue;
                }
                if (token) {
                    appendText(result.parts, run);
                    run.clear();
                    result.parts.push_back(ComposerDraft::Part::token(token));
                }
            }
            appendText(result.parts, run);
        }
        // The line break that ends the block, when it lies in the range.
        const int separator = block.position() + block.length() - 1;
        if (block.next().isValid() && separator >= from && separator < to) {
            appendText(result.parts, QStringLiteral("\n"));
        }
    }
    return result;
}

// The pair "\r\n" must be replaced before the lone "\r", or it would count as two breaks. "a\r\nb"
// splits into "a" and "b" with one new block between them, and "a\n" leaves an empty second block,
// which keeps the trailing break. Formats are passed explicitly so that text after a pill does not
// inherit the pill's format.
void ComposerDocument::insertText(QTextCursor& cursor, const std::string& text) {
    QString plain = QString::fromStdString(text);
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    plain.replace(QChar::LineSeparator, QLatin1Char('\n'));
    plain.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const QStringList lines = plain.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            cursor.insertBlock(blockFormat(), textFormat());
        }
        if (!lines[i].isEmpty()) {
            cursor.insertText(lines[i], textFormat());
        }
    }
}

void ComposerDocument::insert(QTextCursor& cursor, const ComposerDraft& draft) {
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    for (const ComposerDraft::Part& part : draft.parts) {
        if (const std::string* text = part.textValue()) {
            insertText(cursor, *text);
        } else if (const auto* token = std::get_if<std::shared_ptr<const ComposerToken>>(&part.value)) {
            cursor.insertText(QString(objectCharacter), pillFormat(*token));
        }
    }
    cursor.endEditBlock();
}

void ComposerDocument::replace(const ComposerDraft& draft) {
    if (document_ == nullptr) {
        return;
    }
    // Turning undo off also clears its stack, so no old step can restore a pill whose token is
    // forgotten next. The map is emptied before insert, which refills it through pillFormat.
    document_->setUndoRedoEnabled(false);
    known_.clear();
    QTextCursor cursor(document_);
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(blockFormat());
    cursor.setCharFormat(textFormat());
    insert(cursor, draft);
    document_->setUndoRedoEnabled(true);
}

bool ComposerDocument::isEmpty() const { return document_ == nullptr || document_->isEmpty(); }

double ComposerDocument::measure(double width) const {
    if (document_ == nullptr) {
        return lineHeight;
    }
    std::unique_ptr<QTextDocument> copy(document_->clone());
    // Object handlers belong to a layout and are not cloned with the text, so the copy's layout
    // needs its own registration.
    copy->documentLayout()->registerHandler(objectType, pills_.get());
    // Qt reads a width of -1 as no wrapping, so anything below 1 is raised to 1.
    copy->setTextWidth(std::max(1.0, width));
    return copy->documentLayout()->documentSize().height();
}

} // namespace korvanta::app
