#pragma once

#include <memory>

#include <QObject>

namespace korvanta::app {

class ImagePipeline;

// The project's image pipeline as QML passes it around (to PipelineImage's `pipeline`). Owned by
// its project model; GUI thread.
class ImagePipelineHandle : public QObject {
    Q_OBJECT

public:
    explicit ImagePipelineHandle(std::shared_ptr<ImagePipeline> pipeline, QObject* parent = nullptr)
        : QObject(parent), pipeline_(std::move(pipeline)) {}

    const std::shared_ptr<ImagePipeline>& pipeline() const { return pipeline_; }

private:
    std::shared_ptr<ImagePipeline> pipeline_;
};

} // namespace korvanta::app
