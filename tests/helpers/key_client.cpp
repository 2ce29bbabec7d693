// Stands in for the korvanta tool on the client side of the key socket: asks the application for
// one provider's key through the tool's own key client and prints what came back.
//
//   key_client PROVIDER     prints "key <key>", "refused <reason>", "no answer" or "unreachable"

#include <iostream>

#include "core/Base/Environment.hpp"
#include "core/Generator/ImageProvider.hpp"
#include "core/Generator/KeySource.hpp"

int main(int argc, char** argv) {
    using namespace korvanta;
    if (argc != 2) {
        std::cerr << "usage: key_client PROVIDER\n";
        return 2;
    }
    auto provider = imageProvider(argv[1]);
    if (!provider) {
        std::cerr << "unknown provider\n";
        return 2;
    }
    auto answer = KeySource::askApp(*provider, currentEnvironment(), 20, 20);
    if (!answer) {
        std::cout << "unreachable\n";
    } else if (answer->kind == KeySource::AppAnswer::Kind::key) {
        std::cout << "key " << answer->text << "\n";
    } else if (answer->kind == KeySource::AppAnswer::Kind::refused) {
        std::cout << "refused " << answer->text << "\n";
    } else {
        std::cout << "no answer\n";
    }
    return 0;
}
