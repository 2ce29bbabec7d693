#include "app/Images/ImagesTypes.hpp"

#include <QtQml/qqml.h>

#include "app/Images/ImagePipelineHandle.hpp"
#include "app/Images/PipelineImage.hpp"
#include "app/Images/PipelineImageRequest.hpp"

namespace korvanta::app {

void ImagesTypes::registerTypes() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    qRegisterMetaType<PipelineImageRequest>();
    qmlRegisterType<PipelineImage>(uri, 1, 0, "PipelineImage");
    qmlRegisterUncreatableType<ImagePipelineHandle>(uri, 1, 0, "ImagePipeline",
                                                   QStringLiteral("The project model hands out its pipeline"));
}

} // namespace korvanta::app
