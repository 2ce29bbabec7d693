/*
 * Builds the package images from the drawn ones and checks the result against the picked tile. The
 * tile is read first because its width sets the side to which the other images are brought. The
 * ground and its variants come next, then the layers from bottom to top, each fitted against the
 * composite of those below, so the loop order matters. Files are written along the way, and the
 * returned result holds the asset map and layer list in the form IconPackage takes.
 */
#include "core/Build/LayerAssembly.hpp"

#include "core/Base/AtomicFile.hpp"
#include "core/Build/LayerDraws.hpp"
#include "core/Layers/LayerFit.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

// Text that does not parse as a colour gives black rather than an error.
Float3 colourOf(const std::string& text) {
    auto rgb = LayerPlan::Dark::rgb(text);
    return rgb ? Float3{(*rgb)[0], (*rgb)[1], (*rgb)[2]} : Float3{0, 0, 0};
}

LayerImage readDrawn(const fs::path& folder, const std::string& name) {
    return LayerImage::read(LayerDraws::drawnFile(folder, name));
}

} // namespace

// The first component of the median goes through toeInverse before the conversion to sRGB, while
// the other two pass unchanged.
std::optional<Float3> LayerAssembly::castOf(const LayerImage& ground) {
    const auto median = LayerImage::medianColour(ground, ground.solidInside());
    if (!median) {
        return std::nullopt;
    }
    return LayerImage::srgbInGamut({LayerImage::toeInverse(median->x), median->y, median->z});
}

namespace {

} // namespace

LayerImage LayerAssembly::unkeyed(const LayerImage& drawn, LayerPlan::Key key, int side) {
    LayerImage image = drawn;
    switch (key) {
    case LayerPlan::Key::magenta:
        image = drawn.unkeyedMagenta();
        break;
    case LayerPlan::Key::black:
        image = drawn.unkeyedBlack();
        break;
    case LayerPlan::Key::clear:
        break;
    }
    // Resizing comes after the key is removed. The other way round, resampling would blend the key
    // colour into the layer's edge pixels, where it is harder to tell from the layer.
    return image.width() == side && image.height() == side ? image : image.resized(side, side);
}

LayerAssembly::Result LayerAssembly::assemble(const LayerPlan& plan, const fs::path& folder) {
    const fs::path layers = folder / "layers";
    const fs::path out = folder / "out";
    std::error_code error;
    fs::create_directories(out, error);
    const LayerImage tile = LayerImage::read(folder / "src" / "tile.png");
    const int side = tile.width();

    // The second tile is a placeholder for the composite, which is set after the layer loop.
    Result result{tile, tile, {}, {}, {}, {}, {}, {}, {}};
    // Writes an image and records it as an asset in one step, so a file enters the map only after
    // its write has returned. Images written directly, such as composite.png, stay out of the
    // package.
    auto keep = [&](const std::string& asset, const LayerImage& image) {
        const fs::path file = layers / asset;
        image.write(file);
        result.assets[asset] = file;
    };

    // The ground, its Dark form and its tinted (mono) form.
    LayerImage ground = readDrawn(folder, "ground");
    ground = ground.width() == side ? ground : ground.resized(side, side);
    keep(IconPackage::ground, ground);
    // Starts as the light ground, so a kind that the switch does not handle would leave Dark with
    // that image.
    LayerImage groundDark = ground;
    switch (plan.dark.kind) {
    case LayerPlan::Dark::Kind::describe:
    case LayerPlan::Dark::Kind::generate:
        groundDark = readDrawn(folder, "ground-dark").resized(side, side);
        break;
    case LayerPlan::Dark::Kind::tone:
        groundDark = ground.toned(colourOf(plan.dark.text));
        break;
    case LayerPlan::Dark::Kind::dim:
        groundDark = ground.dimmed(dimFactor);
        break;
    case LayerPlan::Dark::Kind::invert:
        groundDark = ground.inverted();
        break;
    }
    keep(IconPackage::groundDark, groundDark);
    keep("ground-mono.png", ground.lifted());

    // The image model tints what it draws with the ground's colour: that cast comes off the layers
    // (not off a layer whose own main colour it is), unless Dark dims the whole picture.
    const std::optional<Float3> cast = plan.dark.kind == LayerPlan::Dark::Kind::dim ? std::nullopt : castOf(ground);

    // The layers, bottom to top, each fitted over the Default composite beneath it.
    LayerImage composite = ground;
    std::vector<LayerImage::Item> sheetRow;
    for (const LayerPlan::Layer& layer : plan.layers) {
        LayerImage drawn = unkeyed(readDrawn(folder, layer.name), layer.key, side);
        // The cast is measured on the light ground, so a layer that shows in Dark alone keeps its
        // drawn colours. When withoutCast gives nothing, the drawn image is used as it is and the
        // layer is not listed in uncast.
        if (cast && layer.only != LayerPlan::Layer::Only::dark) {
            if (auto clean = drawn.withoutCast(*cast)) {
                drawn = std::move(*clean);
                result.uncast.push_back(layer.name);
            }
        }
        const LayerFit::Mode mode =
            layer.box ? LayerFit::Mode::boxed(LayerBox{static_cast<int>(layer.box->x0), static_cast<int>(layer.box->y0),
                                                       static_cast<int>(layer.box->x1), static_cast<int>(layer.box->y1)})
                      : LayerFit::Mode::keyed();
        LayerFit::Placement placement = LayerFit::fit(drawn, tile, composite, mode, layer.soft);
        LayerImage fitted = placement.layer;
        if (layer.match) {
            // The colour match compares with the tile, so it has to follow the fit that puts the
            // layer in the tile's frame. If it fails, the fitted layer is kept and a warning is
            // added.
            if (auto matched = fitted.matched(tile)) {
                fitted = matched->image;
            } else {
                result.warnings.push_back(layer.name + ": too little of it to match the pick's colour");
            }
        }
        AtomicFile::write(placement.fit.toJSON().dump(2) + "\n", layers / (layer.name + ".fit.json"));
        keep(layer.name + ".png", fitted);

        // Every layer the tinted appearances show has a mono copy: the hero lifted, the rest grey.
        const bool tinted = layer.only != LayerPlan::Layer::Only::dark;
        // The second field, hero, means "has a mono image" in the package and is not the plan's
        // hero flag. An ordinary layer shown in Default gets true here too; the plan's flag
        // decides further down whether its mono copy is lifted or greyed.
        IconPackage::Layer packaged{layer.name, tinted, false, layer.only};
        // A layer that shows only in Dark needs no separate copy, as its main image is already the
        // one Dark shows.
        if (layer.dark && layer.only != LayerPlan::Layer::Only::dark) {
            std::optional<LayerImage> dark;
            switch (layer.dark->kind) {
            case LayerPlan::Layer::DarkCopy::Kind::tone:
                dark = fitted.recolouredToColour(colourOf(layer.dark->text));
                break;
            case LayerPlan::Layer::DarkCopy::Kind::draw:
                // The dark drawing reuses the placement found for the light one instead of being
                // fitted anew, so both forms sit at the same spot and size. It is also unkeyed
                // with the light layer's key.
                dark = LayerFit::place(unkeyed(readDrawn(folder, layer.name + "-dark"), layer.key, side),
                                       placement.fit);
                break;
            case LayerPlan::Layer::DarkCopy::Kind::invert:
                dark = fitted.inverted();
                break;
            case LayerPlan::Layer::DarkCopy::Kind::pick:
                dark = fitted.recoloured(tile);
                break;
            }
            if (!dark) {
                result.warnings.push_back(layer.name + ": its Dark copy could not be coloured; Dark shows the light layer");
                dark = fitted;
            }
            keep(layer.name + "-dark.png", *dark);
            packaged.dark = true;
        }
        if (tinted) {
            keep(layer.name + "-mono.png", layer.hero ? fitted.lifted() : fitted.greyed());
        }
        result.packageLayers.push_back(packaged);
        result.layers.emplace_back(layer.name, fitted);
        sheetRow.emplace_back(layer.name, fitted.onCheckerboard(32));
        // The composite stands for the Default appearance. Adding a Dark-only layer would spoil
        // both the fit of the layers above it and the comparison with the pick.
        if (layer.only != LayerPlan::Layer::Only::dark) {
            composite = fitted.over(composite);
        }
    }
    composite.write(layers / "composite.png");
    result.composite = composite;

    // The pre-package check against the pick, and the sheets to look at.
    result.compare = LayerCompare::compare(tile, composite);
    const fs::path comparePicture = out / "compare.png";
    LayerCompare::picture(tile, composite, "composite", result.compare).write(comparePicture);
    std::vector<std::vector<LayerImage::Item>> rows{{{"pick", tile}, {"ground", ground}, {"composite", composite}}};
    if (!sheetRow.empty()) {
        rows.push_back(sheetRow);
    }
    const fs::path layersSheet = out / "layers.png";
    LayerImage::sheet(rows, 256).write(layersSheet);
    result.sheets = {layersSheet, comparePicture};
    return result;
}

} // namespace korvanta
