// Feeds arbitrary bytes to the plan reader and the plan checker. A plan the checker accepts must
// write back to a plan that it accepts again unchanged, and every prompt of it must be writable.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Layers/LayerPlan.hpp"
#include "core/Layers/LayerPrompts.hpp"
#include "core/Layers/PlanFile.hpp"

using namespace korvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    try {
        LayerPlan::read(bytes);
    } catch (const LayerPlan::ReadError&) {
    }

    if (!PlanFile::sameJSON(bytes, bytes)) {
        __builtin_trap();
    }

    PlanFile::Checked checked;
    try {
        checked = PlanFile::check(bytes);
    } catch (const PlanFile::Invalid& invalid) {
        if (invalid.problems().empty()) {
            __builtin_trap();
        }
        return 0;
    }

    const std::string written = checked.plan.encoded();
    PlanFile::Checked again;
    try {
        again = PlanFile::check(written);
    } catch (const PlanFile::Invalid&) {
        __builtin_trap();
    }
    if (!(again.plan == checked.plan) || !PlanFile::sameJSON(written, checked.plan.encoded())) {
        __builtin_trap();
    }

    const LayerPlan& plan = checked.plan;
    LayerPrompts::ground(plan);
    LayerPrompts::darkGround(plan);
    for (const auto& layer : plan.layers) {
        LayerPrompts::layer(plan, layer);
        if (layer.dark && layer.dark->kind == LayerPlan::Layer::DarkCopy::Kind::draw) {
            LayerPrompts::layerDark(plan, layer, layer.dark->text);
        }
    }
    return 0;
}
