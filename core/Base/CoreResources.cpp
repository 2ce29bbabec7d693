#include "core/Base/CoreResources.hpp"

#include <string>
#include <system_error>

#include <link.h>

#include "core/Base/CurrentProcess.hpp"

namespace korvanta {

namespace fs = std::filesystem;

namespace {

// Where the running program and this library's code lie, as known when the program started.
struct ProgramPlaces {
    std::optional<fs::path> executable;  // the running executable, links resolved
    std::optional<fs::path> mainBundle;  // the program's own folder
    std::optional<fs::path> codeBundle;  // the folder of the file holding this library's code
    std::vector<fs::path> candidates;    // the candidate folders for the running executable
};

std::vector<fs::path> candidateFolders(const ProgramPlaces& places, const std::optional<fs::path>& executableFolder) {
    std::vector<fs::path> result;
    if (places.mainBundle) {
        result.push_back(*places.mainBundle);
    }
    if (executableFolder) {
        result.push_back(executableFolder->parent_path() / "Resources");
        result.push_back(*executableFolder);
    }
    if (places.codeBundle) {
        result.push_back(places.codeBundle->parent_path());
    }
    if (places.mainBundle) {
        result.push_back(*places.mainBundle);
    }
    if (executableFolder) {
        result.push_back(executableFolder->parent_path() / "share" / "korvanta");
    }
    return result;
}

// Only its address matters: it tells which loaded file holds the library's code.
void codeMarker() {}

struct CodeSearch {
    std::uintptr_t address = 0;
    bool found = false;
    bool isMainProgram = false;
    std::string path;
};

int findCode(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<CodeSearch*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (search->address >= start && search->address < start + segment.p_memsz) {
            search->found = true;
            search->isMainProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
            search->path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            return 1;
        }
    }
    return 0;
}

ProgramPlaces findPlaces() {
    ProgramPlaces places;
    places.executable = CurrentProcess::executableURL();
    if (places.executable) {
        places.mainBundle = places.executable->parent_path();
    }
    CodeSearch search;
    search.address = reinterpret_cast<std::uintptr_t>(&codeMarker);
    dl_iterate_phdr(findCode, &search);
    if (search.found && search.isMainProgram) {
        places.codeBundle = places.mainBundle;
    } else if (search.found) {
        if (auto resolved = CurrentProcess::realPath(search.path)) {
            places.codeBundle = resolved->parent_path();
        }
    }
    // The executable's path is already free of links: taken as it is, it cannot be re-read
    // through a link that replaced the file later.
    places.candidates = candidateFolders(places, places.mainBundle);
    return places;
}

const ProgramPlaces& programPlaces() {
    static const ProgramPlaces places = findPlaces();
    return places;
}

// Resolved while the program starts, before anything can replace its file.
[[maybe_unused]] const bool placesResolvedAtStart = (programPlaces(), true);

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool resourceExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

} // namespace

std::vector<fs::path> CoreResources::folders(const std::optional<fs::path>& executable) {
    std::optional<fs::path> executableFolder;
    if (executable && !executable->empty()) {
        fs::path resolved = CurrentProcess::realPath(*executable).value_or(*executable);
        executableFolder = resolved.parent_path();
    }
    return candidateFolders(programPlaces(), executableFolder);
}

std::optional<fs::path> CoreResources::bundleURL() {
    for (const fs::path& folder : programPlaces().candidates) {
        fs::path bundle = folder / bundleName;
        if (isFolder(bundle)) {
            return bundle;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> CoreResources::url(std::string_view name, std::optional<std::string_view> withExtension) {
    std::string file(name);
    if (withExtension && !withExtension->empty()) {
        file += '.';
        file += *withExtension;
    }
    // A resource lies inside the bundle: an absolute name would replace the bundle's path.
    if (file.empty() || file.front() == '/') {
        return std::nullopt;
    }
    for (const fs::path& folder : programPlaces().candidates) {
        fs::path bundle = folder / bundleName;
        if (!isFolder(bundle)) {
            continue;
        }
        fs::path resource = bundle / file;
        if (resourceExists(resource)) {
            return resource;
        }
    }
    return std::nullopt;
}

} // namespace korvanta
