#include "app/Composer/ComposerController.hpp"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextCursor>

#include "app/Composer/ComposerChat.hpp"
#include "app/Composer/ComposerClipboard.hpp"
#include "app/Composer/ComposerDocument.hpp"
#include "app/Composer/ComposerKeys.hpp"
#include "app/Composer/ComposerPaste.hpp"
#include "app/Composer/IconDragItems.hpp"
#include "app/Composer/PromptLimit.hpp"

namespace korvanta::app {

namespace {

QString iconType() { return QString::fromLatin1(IconDragItems::mimeType.data(), IconDragItems::mimeType.size()); }

// White space for the spacing around inserted pills: a line break counts, a pill or half of a
// surrogate pair does not.
bool isSpace(QChar c) {
    return !c.isSurrogate() && (c.isSpace() || c == QChar::ParagraphSeparator || c == QChar::LineSeparator);
}

} // namespace

ComposerController::ComposerController(QObject* parent) : QObject(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, &ComposerController::keepPrimary);
}

ComposerController::~ComposerController() {
    if (textItem_ != nullptr) {
        textItem_->removeEventFilter(this);
    }
}

// The chat -----------------------------------------------------------------------------------

ComposerChat* ComposerController::session() const { return sessionObject_ != nullptr ? session_ : nullptr; }

QObject* ComposerController::sessionObject() const { return sessionObject_; }

void ComposerController::setSessionObject(QObject* object) { setSession(dynamic_cast<ComposerChat*>(object)); }

void ComposerController::setSession(ComposerChat* chat) {
    if (chat == session() && (chat == nullptr || sessionObject_ == chat->chatObject())) {
        return;
    }
    disconnect(draftConnection_);
    if (chat != nullptr) {
        draftConnection_ = chat->watchDraft(this, [this] {
            if (ComposerChat* current = session()) {
                show(current->draft(), current);
            }
        });
        show(chat->draft(), chat);
    } else {
        show(ComposerDraft(), nullptr);
    }
    emit sessionChanged();
}

void ComposerController::show(const ComposerDraft& draft, ComposerChat* chat) {
    ComposerChat* previous = session();
    session_ = chat;
    sessionObject_ = chat != nullptr ? chat->chatObject() : nullptr;
    if (document_ == nullptr) {
        shown_ = draft;
        return;
    }
    if (previous == nullptr || previous != chat || !(draft == shown_)) {
        replaceText(draft);
    }
}

void ComposerController::replaceText(const ComposerDraft& draft) {
    shown_ = draft;
    applying_ = true;
    document_->replace(draft);
    applying_ = false;
    ++edits_;
    emit editsChanged();
    if (empty_ != document_->isEmpty()) {
        empty_ = document_->isEmpty();
        emit emptyChanged();
    }
    setCaret(characterCount());
}

void ComposerController::contentsChanged() {
    ++edits_;
    if (!applying_) {
        shown_ = document_->draft();
        if (ComposerChat* chat = session()) {
            chat->setDraft(shown_);
        }
    }
    emit editsChanged();
    if (empty_ != document_->isEmpty()) {
        empty_ = document_->isEmpty();
        emit emptyChanged();
    }
}

bool ComposerController::isEmpty() const { return document_ == nullptr || document_->isEmpty(); }

// The text item -----------------------------------------------------------------------------

void ComposerController::setTextItem(QQuickItem* item) {
    if (item == textItem_) {
        return;
    }
    if (textItem_ != nullptr) {
        textItem_->removeEventFilter(this);
        disconnect(textItem_, nullptr, this, nullptr);
    }
    document_.reset();
    textItem_ = item;
    if (item != nullptr) {
        auto* quickDocument = item->property("textDocument").value<QQuickTextDocument*>();
        QTextDocument* text = quickDocument != nullptr ? quickDocument->textDocument() : nullptr;
        if (text != nullptr) {
            document_ = std::make_unique<ComposerDocument>(text);
            connect(text, &QTextDocument::contentsChanged, this, &ComposerController::contentsChanged);
        }
        item->installEventFilter(this);
        item->setAcceptedMouseButtons(item->acceptedMouseButtons() | Qt::MiddleButton);
        item->setFlag(QQuickItem::ItemAcceptsDrops, editable_);
        connect(item, &QQuickItem::windowChanged, this, &ComposerController::movedToWindow);
        measured_.reset();
        if (document_ != nullptr) {
            ComposerChat* chat = session();
            replaceText(chat != nullptr ? chat->draft() : shown_);
        }
        if (focusPending_ && item->window() != nullptr) {
            movedToWindow();
        }
    }
    emit textItemChanged();
}

void ComposerController::setEditable(bool editable) {
    if (editable == editable_) {
        return;
    }
    editable_ = editable;
    if (textItem_ != nullptr) {
        textItem_->setFlag(QQuickItem::ItemAcceptsDrops, editable);
    }
    if (!editable) {
        setDragHover(false);
    }
    emit editableChanged();
}

int ComposerController::characterCount() const {
    return document_ != nullptr ? document_->document()->characterCount() - 1 : 0;
}

void ComposerController::setCaret(int position) {
    if (textItem_ != nullptr) {
        textItem_->setProperty("cursorPosition", position);
    }
}

std::optional<ComposerController::Range> ComposerController::selection() const {
    if (textItem_ == nullptr || document_ == nullptr || !editable_) {
        return std::nullopt;
    }
    return Range{textItem_->property("selectionStart").toInt(), textItem_->property("selectionEnd").toInt()};
}

int ComposerController::positionAt(QPointF point) const {
    int position = characterCount();
    if (textItem_ != nullptr) {
        QMetaObject::invokeMethod(textItem_, "positionAt", Q_RETURN_ARG(int, position), Q_ARG(qreal, point.x()),
                                  Q_ARG(qreal, point.y()));
    }
    return position;
}

// Edits --------------------------------------------------------------------------------------

void ComposerController::insert(const ComposerDraft& draft, std::optional<Range> range) {
    if (draft.parts.empty() || document_ == nullptr) {
        return;
    }
    if (!range) {
        range = selection();
    }
    if (!range || !editable_ || range->start < 0 || range->end < range->start || range->end > characterCount()) {
        return;
    }
    // A message has a length it never grows past: what would go beyond it is left out, and the
    // chat says so.
    ComposerDraft fitted = draft;
    if (PromptLimit::cut(fitted, PromptLimit::characters - (characterCount() - (range->end - range->start)))) {
        if (session_ != nullptr) {
            session_->noteTextCut();
        }
        if (fitted.parts.empty()) {
            return;
        }
    }
    QTextCursor cursor(document_->document());
    cursor.setPosition(range->start);
    cursor.setPosition(range->end, QTextCursor::KeepAnchor);
    document_->insert(cursor, fitted);
    setCaret(cursor.position());
}

void ComposerController::insertPills(const std::vector<std::shared_ptr<const ComposerToken>>& tokens,
                                     std::optional<Range> range) {
    if (tokens.empty() || document_ == nullptr) {
        return;
    }
    if (!range) {
        range = selection();
    }
    if (!range || range->start < 0 || range->end < range->start || range->end > characterCount()) {
        return;
    }
    QTextDocument* text = document_->document();
    ComposerDraft parts;
    if (range->start > 0 && !isSpace(text->characterAt(range->start - 1))) {
        parts.parts.push_back(ComposerDraft::Part::text(" "));
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) {
            parts.parts.push_back(ComposerDraft::Part::text(" "));
        }
        parts.parts.push_back(ComposerDraft::Part::token(tokens[i]));
    }
    if (range->end >= characterCount() || !isSpace(text->characterAt(range->end))) {
        parts.parts.push_back(ComposerDraft::Part::text(" "));
    }
    insert(parts, range);
}

void ComposerController::insertPlain(const QString& text) {
    if (!text.isEmpty()) {
        insert(ComposerDraft{{ComposerDraft::Part::text(text.toStdString())}});
    }
}

// Height -------------------------------------------------------------------------------------

double ComposerController::fittingHeight(double width) {
    if (document_ == nullptr || document_->isEmpty()) {
        return lineHeight;
    }
    if (measured_ && measured_->edits == edits_ && measured_->width == width) {
        return measured_->height;
    }
    QTextDocument* text = document_->document();
    double height = std::abs(text->textWidth() - width) <= 0.5 ? text->documentLayout()->documentSize().height()
                                                               : document_->measure(width);
    height = std::max(lineHeight, std::ceil(height));
    measured_ = Measured{edits_, width, height};
    return height;
}

double ComposerController::heightFor(double proposedWidth) {
    double width = proposedWidth;
    if (!std::isfinite(width) || width <= 0) {
        width = std::max(textItem_ != nullptr ? textItem_->width() : 0.0, narrowest);
    }
    return std::min(fittingHeight(width), tallest);
}

double ComposerController::scrollFor(double contentY, double viewHeight, double caretY, double caretHeight) {
    if (caretY < contentY) {
        return caretY;
    }
    if (caretY + caretHeight > contentY + viewHeight) {
        return caretY + caretHeight - viewHeight;
    }
    return contentY;
}

// Focus --------------------------------------------------------------------------------------

void ComposerController::setFocusPending(bool pending) {
    if (pending != focusPending_) {
        focusPending_ = pending;
        emit focusPendingChanged();
    }
}

void ComposerController::requestFocus() {
    if (textItem_ != nullptr && textItem_->window() != nullptr) {
        setFocusPending(false);
        textItem_->forceActiveFocus(Qt::OtherFocusReason);
    } else {
        setFocusPending(true);
    }
}

void ComposerController::movedToWindow() {
    if (focusPending_ && textItem_ != nullptr && textItem_->window() != nullptr) {
        setFocusPending(false);
        textItem_->forceActiveFocus(Qt::OtherFocusReason);
    }
}

void ComposerController::resign() {
    setFocusPending(false);
    if (textItem_ != nullptr && textItem_->hasActiveFocus()) {
        textItem_->setFocus(false);
    }
}

void ComposerController::moveFocus(bool forward) {
    if (textItem_ == nullptr || textItem_->window() == nullptr) {
        return;
    }
    QQuickItem* next = textItem_->nextItemInFocusChain(forward);
    if (next != nullptr && next != textItem_) {
        next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
}

// Keys ---------------------------------------------------------------------------------------

bool ComposerController::keyPressed(QKeyEvent& event) {
    const bool composing = textItem_ != nullptr && textItem_->property("inputMethodComposing").toBool();
    switch (ComposerKeys::actionFor(event, composing)) {
    case ComposerKeys::Action::none:
        return false;
    case ComposerKeys::Action::submit:
        emit submitted();
        break;
    case ComposerKeys::Action::lineBreak:
        insert(ComposerDraft{{ComposerDraft::Part::text("\n")}});
        break;
    case ComposerKeys::Action::leave:
        resign();
        break;
    case ComposerKeys::Action::next:
        moveFocus(true);
        break;
    case ComposerKeys::Action::previous:
        moveFocus(false);
        break;
    case ComposerKeys::Action::copy:
        copy();
        break;
    case ComposerKeys::Action::cut:
        cut();
        break;
    case ComposerKeys::Action::paste:
        paste();
        break;
    case ComposerKeys::Action::pastePlain:
        pastePlain();
        break;
    }
    return true;
}

bool ComposerController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != textItem_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        auto& key = static_cast<QKeyEvent&>(*event);
        const bool composing = textItem_->property("inputMethodComposing").toBool();
        if (ComposerKeys::actionFor(key, composing) != ComposerKeys::Action::none) {
            key.accept();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress:
        if (keyPressed(static_cast<QKeyEvent&>(*event))) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        return dragEvent(event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return middleClick(event);
    default:
        return false;
    }
}

// Clipboard ----------------------------------------------------------------------------------

bool ComposerController::hasSelection() const {
    auto range = textItem_ != nullptr ? std::optional<Range>(Range{textItem_->property("selectionStart").toInt(),
                                                                   textItem_->property("selectionEnd").toInt()})
                                      : std::nullopt;
    return range && range->end > range->start;
}

bool ComposerController::canPaste() const {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return editable_ && mime != nullptr && !mime->formats().isEmpty();
}

void ComposerController::copy() {
    if (document_ == nullptr || !hasSelection()) {
        return;
    }
    const int start = textItem_->property("selectionStart").toInt();
    const int end = textItem_->property("selectionEnd").toInt();
    QGuiApplication::clipboard()->setMimeData(ComposerClipboard::mimeData(document_->draft(start, end)).release());
}

void ComposerController::cut() {
    if (!editable_ || !hasSelection()) {
        return;
    }
    copy();
    auto range = selection();
    QTextCursor cursor(document_->document());
    cursor.setPosition(range->start);
    cursor.setPosition(range->end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    setCaret(cursor.position());
}

void ComposerController::paste() { paste(QClipboard::Clipboard); }

void ComposerController::paste(QClipboard::Mode mode) {
    if (!editable_) {
        return;
    }
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(mode);
    if (mime == nullptr || read(mime)) {
        return;
    }
    if (mime->hasText()) {
        insertPlain(mime->text());
    }
}

void ComposerController::pastePlain() {
    if (editable_) {
        insertPlain(QGuiApplication::clipboard()->text());
    }
}

void ComposerController::selectAll() {
    if (textItem_ != nullptr) {
        QMetaObject::invokeMethod(textItem_, "selectAll");
    }
}

// A selection made with the pointer or the keys goes to the X11 primary selection as the text
// field's own rich text; it is put back as the composer's two flavours.
void ComposerController::keepPrimary(QClipboard::Mode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode != QClipboard::Selection || document_ == nullptr || textItem_ == nullptr || !textItem_->hasActiveFocus() ||
        !clipboard->ownsSelection() || !hasSelection()) {
        return;
    }
    const QMimeData* current = clipboard->mimeData(QClipboard::Selection);
    if (current != nullptr && current->hasFormat(ComposerClipboard::type())) {
        return;
    }
    const int start = textItem_->property("selectionStart").toInt();
    const int end = textItem_->property("selectionEnd").toInt();
    clipboard->setMimeData(ComposerClipboard::mimeData(document_->draft(start, end)).release(), QClipboard::Selection);
}

bool ComposerController::middleClick(QEvent* event) {
    auto& mouse = static_cast<QMouseEvent&>(*event);
    if (mouse.button() != Qt::MiddleButton) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && editable_ && QGuiApplication::clipboard()->supportsSelection()) {
        const int position = positionAt(mouse.position());
        setCaret(position);
        paste(QClipboard::Selection);
    }
    event->accept();
    return true;
}

// Pastes and drops ---------------------------------------------------------------------------

bool ComposerController::read(const QMimeData* mime) { return ComposerPaste::read(*this, mime); }

bool ComposerController::dropAround(const QMimeData* mime) {
    if (textItem_ == nullptr || !editable_ || !read(mime)) {
        return false;
    }
    requestFocus();
    return true;
}

void ComposerController::setDragHover(bool hover) {
    if (hover != dragHover_) {
        dragHover_ = hover;
        emit dragHoverChanged();
    }
}

bool ComposerController::dragEvent(QEvent* event) {
    if (event->type() == QEvent::DragLeave) {
        setDragHover(false);
        dragAccepted_ = false;
        return true;
    }
    auto& drop = static_cast<QDropEvent&>(*event);
    const QMimeData* mime = drop.mimeData();
    if (event->type() == QEvent::DragEnter) {
        // Pills, icons and images are copied in; files that are no images are refused; text
        // is the text field's usual.
        const bool icons = mime != nullptr && mime->hasFormat(iconType());
        // Icons from the grid come as references: their image files are asked for only by
        // other applications.
        const bool images = !icons && ComposerImages::hasImages(mime);
        const bool own = mime != nullptr && mime->hasFormat(ComposerClipboard::type());
        dragAccepted_ = editable_ && mime != nullptr &&
                        (own || icons || images || (!mime->hasUrls() && mime->hasText()));
        setDragHover(dragAccepted_ && (icons || images));
    }
    if (!dragAccepted_) {
        drop.ignore();
        return true;
    }
    setCaret(positionAt(drop.position()));
    drop.setDropAction(Qt::CopyAction);
    drop.accept();
    if (event->type() == QEvent::Drop) {
        setDragHover(false);
        dragAccepted_ = false;
        if (!read(mime) && mime->hasText() && !mime->hasUrls()) {
            insertPlain(mime->text());
        }
    }
    return true;
}

} // namespace korvanta::app
