// A key request comes from whatever program connects to the key socket, a process's stat line
// holds a command name the process chose, and the paths its maps show are files it named: any
// bytes get an answer or nothing, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/Keys/CodeOrigin.hpp"
#include "agent/Keys/KeyPeer.hpp"
#include "agent/Keys/KeyPeerProbe.hpp"
#include "core/Base/JSONWriter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvanta;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto response = agent::KeyPeer::answer(
        text, true, [](ImageProvider) -> std::optional<std::string> { return std::string("sk-fuzz"); },
        [] { return std::optional<std::string>("https://images.example/v1"); });
    if (response.key.has_value() == response.error.has_value()) {
        __builtin_trap();
    }
    // The custom key leaves only with the base URL it is kept for.
    if (response.key && response.baseURL && *response.baseURL != "https://images.example/v1") {
        __builtin_trap();
    }
    (void)JSONWriter::compact(response.toJSON());
    (void)agent::KeyPeerProbe::startTimeField(text);
    (void)agent::KeyPeerProbe::fdinfoFlags(text);
    static const std::vector<std::string> folders{"/usr/lib", "/lib"};
    // Whatever a maps text holds, only a path inside the folders or the executable itself passes.
    if (auto found = agent::CodeOrigin::mappedInjection(text, folders, "/tool/korvanta")) {
        if (found->rfind("it has loaded ", 0) != 0) {
            __builtin_trap();
        }
    }
    return 0;
}
