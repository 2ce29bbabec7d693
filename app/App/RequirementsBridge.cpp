#include "app/App/RequirementsBridge.hpp"

namespace korvanta::app {

RequirementsBridge::RequirementsBridge(ToolsModel& tools, ImageModelChoiceModel& images, QSettings& defaults,
                                       RequirementsModel::Options options)
    : model_(std::make_unique<RequirementsModel>(tools, &images, defaults, std::move(options))) {}

RequirementsBridge::~RequirementsBridge() = default;

} // namespace korvanta::app
