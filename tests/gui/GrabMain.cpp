// The window programs' one executable: the first argument names the program, and the program sees
// the rest as its own command line, with its name in place of this executable's.
//
//     korvanta_grabs PROGRAM [ARGUMENTS...]
//
// The table of programs is written by the build (GrabPrograms.inc: a KORVANTA_GRAB(name) line
// for each). A program that starts a second process of itself passes its name first.

#include <cstdio>
#include <cstring>

#define KORVANTA_GRAB(name) int korvanta_grab_##name(int argc, char** argv);
#include "GrabPrograms.inc"
#undef KORVANTA_GRAB

namespace {

struct Program {
    const char* name;
    int (*run)(int argc, char** argv);
};

constexpr Program programs[] = {
#define KORVANTA_GRAB(name) {#name, korvanta_grab_##name},
#include "GrabPrograms.inc"
#undef KORVANTA_GRAB
};

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2) {
        for (const Program& program : programs) {
            if (std::strcmp(argv[1], program.name) == 0)
                return program.run(argc - 1, argv + 1);
        }
        std::fprintf(stderr, "korvanta_grabs: no program named \"%s\"\n", argv[1]);
    }
    std::fprintf(stderr, "usage: korvanta_grabs PROGRAM [ARGUMENTS...]\nprograms:\n");
    for (const Program& program : programs)
        std::fprintf(stderr, "  %s\n", program.name);
    return 2;
}
