#include "app/Detail/PromptCopy.hpp"

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace korvanta::app {

PromptCopy::PromptCopy(QObject* parent, std::chrono::milliseconds shown) : QObject(parent) {
    expiry_.setSingleShot(true);
    expiry_.setInterval(static_cast<int>(shown.count()));
    connect(&expiry_, &QTimer::timeout, this, [this] { setCopied(false); });
}

bool PromptCopy::hasText(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

void PromptCopy::setPrompt(const QString& prompt) {
    if (prompt != prompt_) {
        prompt_ = prompt;
        emit promptChanged();
    }
}

void PromptCopy::setCopied(bool copied) {
    if (copied != copied_) {
        copied_ = copied;
        emit copiedChanged();
    }
}

void PromptCopy::copy() {
    if (!hasPrompt() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    // Only the plain text goes with it.
    auto* data = new QMimeData;
    data->setText(prompt_);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    setCopied(true);
    // Each copy starts the wait again.
    expiry_.start();
}

void PromptCopy::reset() {
    expiry_.stop();
    setCopied(false);
}

} // namespace korvanta::app
