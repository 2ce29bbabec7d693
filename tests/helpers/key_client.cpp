// Stands in for the korvanta tool on the client side of the key socket: asks the application for
// one provider's key through the tool's own key client and prints what came back.
//
//   key_client PROVIDER [BASE_URL]   prints "key <key>", "refused <reason>", "no answer" or
//                                    "unreachable" (BASE_URL: the custom endpoint's)
//   key_client hold SECONDS          asks nothing; lives that long (a tool that is busy)
//   key_client load LIBRARY PROVIDER loads the library first (as the tool loads libcurl before
//                                    it asks), then asks as above
//   key_client report PROVIDER [BASE_URL]
//                                    asks as above, then prints "dumpable <0|1>": whether it is
//                                    still readable by the programs of its account
//   key_client twice PROVIDER [BASE_URL]
//                                    asks as above twice in one run, as a tool that draws twice
//   key_client unsealed PROVIDER [BASE_URL]
//                                    speaks the exchange itself and says it made itself
//                                    unreadable without doing so; prints the reply line as received
//   key_client thread SECONDS        starts a second thread, prints its id, and lives that long

#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/Base/Environment.hpp"
#include "core/Generator/ImageProvider.hpp"
#include "core/Generator/KeySource.hpp"

namespace {

using namespace korvanta;

void printAnswer(const std::optional<KeySource::AppAnswer>& answer) {
    if (!answer) {
        std::cout << "unreachable\n";
    } else if (answer->kind == KeySource::AppAnswer::Kind::key) {
        std::cout << "key " << answer->text << "\n";
    } else if (answer->kind == KeySource::AppAnswer::Kind::refused) {
        std::cout << "refused " << answer->text << "\n";
    } else {
        std::cout << "no answer\n";
    }
}

int unsealed(ImageProvider provider, const std::optional<std::string>& baseURL) {
    const std::string request =
        KeySource::Request{rawValue(provider), baseURL}.toJSON().dump() + "\n";
    auto outcome = KeySource::exchange(
        KeySource::socketURL(currentEnvironment()), request, 20, 20, {},
        [](std::string_view line) -> std::optional<std::string> {
            if (!KeySource::asksToSeal(line)) {
                return std::nullopt;
            }
            return std::string(KeySource::sealedLine) + "\n";
        });
    std::string reply = outcome.bytes;
    while (!reply.empty() && reply.back() == '\n') {
        reply.pop_back();
    }
    std::cout << reply << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "hold") {
        ::sleep(static_cast<unsigned>(std::stoul(argv[2])));
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "thread") {
        const unsigned seconds = static_cast<unsigned>(std::stoul(argv[2]));
        std::thread second([seconds] {
            std::cout << ::syscall(SYS_gettid) << std::endl;
            ::sleep(seconds);
        });
        second.join();
        return 0;
    }
    std::string mode;
    if (argc >= 3 && (std::string(argv[1]) == "report" || std::string(argv[1]) == "unsealed" ||
                      std::string(argv[1]) == "twice")) {
        mode = argv[1];
        ++argv;
        --argc;
    }
    if (argc == 4 && std::string(argv[1]) == "load") {
        if (::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL) == nullptr) {
            std::cerr << "cannot load " << argv[2] << "\n";
            return 2;
        }
        argv += 2;
        argc -= 2;
    }
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: key_client PROVIDER [BASE_URL]\n";
        return 2;
    }
    std::optional<std::string> baseURL;
    if (argc == 3) {
        baseURL = argv[2];
    }
    auto provider = imageProvider(argv[1]);
    if (!provider) {
        std::cerr << "unknown provider\n";
        return 2;
    }
    if (mode == "unsealed") {
        return unsealed(*provider, baseURL);
    }
    printAnswer(KeySource::askApp(*provider, currentEnvironment(), 20, 20, {}, baseURL));
    if (mode == "twice") {
        printAnswer(KeySource::askApp(*provider, currentEnvironment(), 20, 20, {}, baseURL));
    }
    if (mode == "report") {
        std::cout << "dumpable " << ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) << "\n";
    }
    return 0;
}
