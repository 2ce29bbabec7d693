#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include "app/App/KeyboardShortcuts.hpp"

class QKeyEvent;

namespace korvanta::app {

class ProjectModel;

// The project window's key monitor: watches the key presses the window receives while it has a
// window and a model, hands each to the key table and carries out the answer on the model. A
// consumed press goes no further: its shortcut override is accepted too, so no window shortcut
// takes it first. While a text field or an editable text area has the focus, or an open menu or
// popover, every key is left to it; Space, Return and Enter are left to a control the keyboard
// reached (it shows the focus ring). GUI thread only.
class KeyMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)

public:
    explicit KeyMonitor(QObject* parent = nullptr);
    ~KeyMonitor() override;

    QQuickWindow* window() const { return window_; }
    void setWindow(QQuickWindow* window);
    ProjectModel* model() const;
    void setModel(ProjectModel* model);

    // The key of a key event: arrows, Return and Enter, Escape, Backspace and Delete by name,
    // other keys by their lower-cased character.
    static KeyboardShortcuts::Key keyOf(const QKeyEvent& event);
    // The model's state as the key table reads it.
    static KeyboardShortcuts::State stateOf(ProjectModel& model);
    // Decides and carries out; true when the press is consumed.
    static bool handleKey(ProjectModel& model, const KeyboardShortcuts::Key& key);
    static void perform(ProjectModel& model, KeyboardShortcuts::Action action);
    // Whether the focused object takes text: any text input, or a text area that is not read-only.
    static bool takesText(const QObject* focus);
    // Whether the focused object keeps every key: it takes text, or it sits in an open popup
    // (a menu or popover), which shares the window.
    static bool keepsKeys(const QObject* focus);

signals:
    void windowChanged();
    void modelChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* modelObject() const;
    void setModelObject(QObject* model);

    QPointer<QQuickWindow> window_;
    QPointer<ProjectModel> model_;
};

} // namespace korvanta::app
