#include "app/Base/LaunchNotice.hpp"

namespace korvanta::app {

LaunchNotice::LaunchNotice(QObject* parent) : QObject(parent) {}

void LaunchNotice::show(const std::string& text) {
    if (text_ == text) {
        return;
    }
    text_ = text;
    emit changed();
}

void LaunchNotice::dismiss() {
    if (!text_) {
        return;
    }
    text_.reset();
    emit changed();
}

} // namespace korvanta::app
