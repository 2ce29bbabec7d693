#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QClipboard>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include "app/Composer/ComposerDraft.hpp"
#include "app/Composer/ComposerImages.hpp"

class QMimeData;
class QKeyEvent;
class QDropEvent;

namespace korvanta::app {

class ComposerChat;
class ComposerDocument;

// The composer field's controller: it owns the field's edits, keys, clipboard, drops and
// focus, over the text item of the QML field (a TextEdit) and the chat it shows.
//
// - The field shows the chat's draft and writes every edit back to it; a draft changed from
//   outside (emptied after a send, another chat's) replaces the text, puts the caret at the
//   end and clears the field's undo history. The field's own edits come back equal and change
//   nothing.
// - Keys: Return submits (unless an input method composes), Shift+Return breaks the line,
//   Escape leaves the field, Tab and Shift+Tab move the focus, and copy, cut and paste go
//   through the composer's own clipboard flavour (ComposerKeys).
// - Pastes and drops read, in this order: a copied composer selection, dragged icons, images
//   (loaded off the GUI thread after the chat reserved room for them), plain text.
// - Height: 18 px lines, one to five of them (90 px), measured for a width and kept until the
//   text or the width changes.
// GUI thread only.
class ComposerController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    Q_PROPERTY(QQuickItem* textItem READ textItem WRITE setTextItem NOTIFY textItemChanged)
    Q_PROPERTY(bool editable READ editable WRITE setEditable NOTIFY editableChanged)
    Q_PROPERTY(int edits READ edits NOTIFY editsChanged)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY emptyChanged)
    Q_PROPERTY(bool dragHover READ dragHover NOTIFY dragHoverChanged)
    Q_PROPERTY(bool focusPending READ focusPending NOTIFY focusPendingChanged)

public:
    static constexpr double lineHeight = 18;
    static constexpr double tallest = 90;
    static constexpr double narrowest = 100;

    // A text range of the field: from `start` to `end`.
    struct Range {
        int start = 0;
        int end = 0;
        bool operator==(const Range&) const = default;
    };

    explicit ComposerController(QObject* parent = nullptr);
    ~ComposerController() override;

    // The chat shown; null when none is, or its object is gone.
    ComposerChat* session() const;
    void setSession(ComposerChat* session);
    QQuickItem* textItem() const { return textItem_; }
    void setTextItem(QQuickItem* item);
    bool editable() const { return editable_; }
    void setEditable(bool editable);
    int edits() const { return edits_; }
    bool isEmpty() const;
    bool dragHover() const { return dragHover_; }
    bool focusPending() const { return focusPending_; }
    // The draft last put into the field or read from it.
    const ComposerDraft& shown() const { return shown_; }
    ComposerDocument* document() const { return document_.get(); }

    // Shows a chat's draft (see the class comment).
    void show(const ComposerDraft& draft, ComposerChat* session);
    // Inserts the draft's parts over `range` (the selection by default) as one undo step, the
    // caret after them. Nothing when the field is not editable or the range lies outside the text.
    void insert(const ComposerDraft& draft, std::optional<Range> range = std::nullopt);
    // Inserts pills one space apart, with a space before them after a character that is no white
    // space, and one after them at the end of the text or before such a character.
    void insertPills(const std::vector<std::shared_ptr<const ComposerToken>>& tokens,
                     std::optional<Range> range = std::nullopt);
    // Reads a clipboard or drop into the field at the selection; false when it carries nothing
    // the composer takes beyond plain text.
    bool read(const QMimeData* mime);
    // A drop on the margin around the field: read like a drop on the text, and the field takes
    // the focus.
    bool dropAround(const QMimeData* mime);

    // The selection, or nothing when the field cannot change.
    std::optional<Range> selection() const;
    // The height of the text at `width`, at least one line (see the class comment).
    double fittingHeight(double width);
    // The field's height for a proposed width: at most 90 px; without a usable proposal, at
    // the field's current width but at least 100 px.
    Q_INVOKABLE double heightFor(double proposedWidth);
    // The scroll position that keeps the caret in view.
    Q_INVOKABLE static double scrollFor(double contentY, double viewHeight, double caretY, double caretHeight);

    // Focus for the field now, or as soon as it is in a window.
    Q_INVOKABLE void requestFocus();
    // Gives the focus up (and forgets a pending request); nothing when something else has it.
    Q_INVOKABLE void resign();

    // The clipboard commands, also for the field's menu.
    Q_INVOKABLE void copy();
    Q_INVOKABLE void cut();
    Q_INVOKABLE void paste();
    Q_INVOKABLE void pastePlain();
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE bool hasSelection() const;
    Q_INVOKABLE bool canPaste() const;

    // A key press as the field's key handling sees it; true when it was handled here.
    bool keyPressed(QKeyEvent& event);

signals:
    void submitted();
    void sessionChanged();
    void textItemChanged();
    void editableChanged();
    void editsChanged();
    void emptyChanged();
    void dragHoverChanged();
    void focusPendingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* sessionObject() const;
    friend class ComposerPaste;
    void setSessionObject(QObject* session);
    void contentsChanged();
    void replaceText(const ComposerDraft& draft);
    void setCaret(int position);
    void setDragHover(bool hover);
    void setFocusPending(bool pending);
    void movedToWindow();
    void moveFocus(bool forward);
    void paste(QClipboard::Mode mode);
    void insertPlain(const QString& text);
    void keepPrimary(QClipboard::Mode mode);
    bool dragEvent(QEvent* event);
    bool middleClick(QEvent* event);
    int positionAt(QPointF point) const;
    int characterCount() const;

    ComposerChat* session_ = nullptr;
    QPointer<QObject> sessionObject_;
    QMetaObject::Connection draftConnection_;
    QPointer<QQuickItem> textItem_;
    std::unique_ptr<ComposerDocument> document_;
    ComposerDraft shown_;
    bool editable_ = true;
    bool applying_ = false;
    int edits_ = 0;
    bool empty_ = true;
    bool dragHover_ = false;
    bool dragAccepted_ = false;
    bool focusPending_ = false;
    struct Measured {
        int edits;
        double width;
        double height;
    };
    std::optional<Measured> measured_;
};

} // namespace korvanta::app
