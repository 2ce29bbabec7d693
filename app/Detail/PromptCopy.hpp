#pragma once

#include <chrono>

#include <QObject>
#include <QString>
#include <QTimer>

namespace korvanta::app {

// The prompt popover's copy button: whether there is a prompt to copy (a character that is not
// white space), the copy itself (the prompt as plain text on the clipboard), and "Copied", which
// reads for 1.5 s after the last copy. GUI thread only.
class PromptCopy : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(bool hasPrompt READ hasPrompt NOTIFY promptChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    explicit PromptCopy(QObject* parent = nullptr, std::chrono::milliseconds shown = std::chrono::milliseconds(1500));

    QString prompt() const { return prompt_; }
    void setPrompt(const QString& prompt);
    bool hasPrompt() const { return hasText(prompt_); }
    bool copied() const { return copied_; }

    // Puts the prompt on the clipboard; nothing without a prompt.
    Q_INVOKABLE void copy();
    // Forgets "Copied" at once (the popover closed).
    Q_INVOKABLE void reset();

    static bool hasText(const QString& text);

signals:
    void promptChanged();
    void copiedChanged();

private:
    void setCopied(bool copied);

    QString prompt_;
    bool copied_ = false;
    QTimer expiry_;
};

} // namespace korvanta::app
