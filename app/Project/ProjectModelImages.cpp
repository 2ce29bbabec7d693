// The project's image pipeline: made with the model, closed with it, serving the warm-ups of the
// icons the pointer and the selection rest on, and the thumbnails of the chats' icon pills.
#include "app/Images/ImagePipeline.hpp"
#include "app/Images/ImagePipelineHandle.hpp"
#include "app/Images/PipelineImageRequest.hpp"
#include "app/Project/ProjectModel.hpp"

namespace korvanta::app {

void ProjectModel::makeImages() {
    ImagePipeline::Options options;
    options.pruneDelay = timing_.thumbPrune;
    options.hooks.decoding = timing_.imageDecoding;
    images_ = ImagePipeline::make(store_, std::move(options));
    imagesHandle_ = new ImagePipelineHandle(images_, this);
    warmImage = [images = std::weak_ptr<ImagePipeline>(images_)](const IconSnapshot& icon, int pixels) {
        auto pipeline = images.lock();
        auto request = PipelineImageRequest::full(icon, pixels);
        if (pipeline && request) {
            pipeline->warm(*request);
        }
    };
}

QObject* ProjectModel::imagesObject() const { return imagesHandle_; }

QVariant ProjectModel::image(const IconDrag& drag) const {
    if (thumbPixels_ <= 0) {
        return {};
    }
    auto found = icon(drag.set, drag.slug);
    if (!found) {
        return {};
    }
    auto request = PipelineImageRequest::thumb(*found, static_cast<int>(thumbPixels_));
    if (!request) {
        return {};
    }
    if (ImageBox box = images_->cached(*request)) {
        return QVariant::fromValue(QImage(*box));
    }
    return {};
}

} // namespace korvanta::app
